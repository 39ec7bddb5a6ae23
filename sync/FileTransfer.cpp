#include "sync/FileTransfer.h"

#include "platform/Queues.h"
#include "store/settings/ConfigureManager.h"
#include "vault/ZeroManager.h"

namespace tessaly::sync {

std::vector<std::string> typeFlags(const std::string& type) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto plus = type.find('+', start);
        parts.push_back(type.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    parts.erase(parts.begin());
    return parts;
}

bool hasTypeFlag(const std::string& type, const std::string& flag) {
    for (const auto& part : typeFlags(type))
        if (part == flag) return true;
    return false;
}

bool fileTransferAllowed() {
    return ZeroManager::sharedInstance().state() != ZeroStateNone && ConfigureManager::sharedInstance().isLogined();
}

void completeOnMain(FileTransferCompletion completion, std::optional<nlohmann::json> result,
                    std::optional<service::RequestError> error) {
    platform::MainQueue::shared().async(
        [completion = std::move(completion), result = std::move(result), error = std::move(error)] {
            if (completion) completion(result, error);
        });
}

}  // namespace tessaly::sync
