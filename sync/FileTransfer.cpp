#include "sync/FileTransfer.h"

#include "platform/Queues.h"
#include "store/settings/ConfigureManager.h"
#include "vault/ZeroManager.h"

#include <cctype>

namespace tessaly::sync {

bool fileTransferAllowed() {
    return ZeroManager::sharedInstance().state() != ZeroStateNone && ConfigureManager::sharedInstance().isLogined();
}

namespace {

// The scheme in lower case and whether a host follows it ("scheme://host...").
std::optional<std::string> schemeOf(const std::string& url) {
    const auto colon = url.find("://");
    if (colon == std::string::npos || colon == 0 || url.size() == colon + 3) return std::nullopt;
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

}  // namespace

bool storageHostAllowed(const std::string& host, const std::string& baseUrl) {
    const auto scheme = schemeOf(host);
    if (scheme == "https") return true;
    return scheme == "http" && schemeOf(baseUrl) == "http";
}

// Result and error are moved into the queued task, which therefore owns them; an empty completion
// is ignored.
void completeOnMain(FileTransferCompletion completion, std::optional<nlohmann::json> result,
                    std::optional<service::RequestError> error) {
    platform::MainQueue::shared().async(
        [completion = std::move(completion), result = std::move(result), error = std::move(error)] {
            if (completion) completion(result, error);
        });
}

}  // namespace tessaly::sync
