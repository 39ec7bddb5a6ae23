#include "sync/UploadFileManager.h"

#include "core/ClipText.h"
#include "core/Hash.h"
#include "core/Notifications.h"
#include "platform/NotificationCenter.h"
#include "service/RequestSigning.h"
#include "service/ServiceSettings.h"
#include "store/files/ClipFileManager.h"
#include "store/history/DBKeeper.h"
#include "store/history/HistoryLimits.h"
#include "store/paths/PathHelper.h"
#include "store/settings/Utils.h"
#include "vault/ZeroManager.h"

#include <spdlog/spdlog.h>

#include <filesystem>

namespace tessaly::sync {
namespace {

service::RequestError failure(const char* domain, long code, std::string message = {}) {
    return service::RequestError{domain, code, std::move(message)};
}

// Goes by the last extension of the path; a name without a known one is sent as plain bytes.
std::string contentTypeOf(const std::string& path) {
    const std::string extension = std::filesystem::path(path).extension().string();
    if (extension == ".zip") return "application/zip";
    if (extension == ".png") return "image/png";
    if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
    if (extension == ".gif") return "image/gif";
    if (extension == ".tiff" || extension == ".tif") return "image/tiff";
    if (extension == ".txt") return "text/plain";
    return "application/octet-stream";
}

// A member of another JSON type counts as absent, since reading it as a string would throw.
std::optional<std::string> tokenText(const nlohmann::json& token, const char* key) {
    const auto it = token.find(key);
    if (it == token.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::string GetUploadTokenManager::methodURL() const { return baseURL() + "/get_upload_token/"; }

std::string GetUploadTokenManager::combinURL() const {
    std::string url = RequestManager::combinURL();
    url += "&user_token=" + urlencode(user_token().value_or(""));
    url += "&file_hash=" + history_.file_hash().value_or("");
    url += "&file_id=" + std::to_string(history_.file_id().value_or(0));
    return url;
}

UploadFileManager& UploadFileManager::sharedInstance() {
    static UploadFileManager instance;
    return instance;
}

UploadFileManager::UploadFileManager() : requestManager_("upload"), upload_queue_("upload manager") {}

// Checks that need no network come first, so a refused clip costs no token request. A record
// without a size counts as 0 bytes and passes the size check.
void UploadFileManager::upload(const HistoryModel& record, FileTransferCompletion callback) {
    // Moves the callback out through a reference, so it can be used once and each use must return
    // straight away.
    auto fail = [&callback] { completeOnMain(std::move(callback), std::nullopt, failure(kDownloadErrorDomain, -1)); };
    const std::string hash = record.file_hash().value_or("");
    if (!fileTransferAllowed() || !isClipHash(hash)) return fail();
    if (record.file_size().value_or(0) > static_cast<double>(HistoryLimits::maxFileSize())) return fail();
    const std::string keyHash = record.key_hash().value_or("");
    if (keyHash.empty()) return fail();
    const auto currentKeyHash = ZeroManager::sharedInstance().currentKeyHash();
    if (!currentKeyHash) return fail();
    // A clip recorded under another key hash is not sent under the key loaded now; its row is
    // updated before the upload fails.
    if (keyHash != *currentKeyHash) {
        DBKeeper::setLocalHistoryOnly(hash);
        return fail();
    }
    upload_queue_.async([this, record, callback = std::move(callback)]() mutable {
        auto tokenRequest = std::make_shared<GetUploadTokenManager>(record);
        tokenRequest->request([this, record, callback = std::move(callback)](
                                  std::optional<nlohmann::json> result, int status,
                                  std::optional<service::RequestError> error) mutable {
            const std::string hash = record.file_hash().value_or("");
            // A missing result, a status other than 200 and an error all end with the same code
            // -1, so the caller cannot tell them apart. Before that, 402 asks for fresh quota
            // figures and 404 updates the clip's row.
            if (!result || status != 200 || error) {
                if (status == 402)
                    platform::NotificationCenter::defaultCenter().postOnMain(kRefreshTrafficNotification);
                if (status == 404) DBKeeper::setLocalHistoryOnly(hash);
                return completeOnMain(std::move(callback), std::nullopt, failure(kDownloadErrorDomain, -1));
            }
            // The encryption of up to maxFileSize bytes stays off the main queue.
            upload_queue_.async([this, record, token = std::move(*result), callback = std::move(callback)]() mutable {
                send(record, token, std::move(callback));
            });
        });
    });
}

void UploadFileManager::send(const HistoryModel& record, const nlohmann::json& token, FileTransferCompletion callback) {
    const std::string hash = record.file_hash().value_or("");
    const std::string type = record.type().value_or("");
    const auto settings = service::ServiceConfig::current();
    const auto host = tokenText(token, "host");
    if (!settings || !host) return completeOnMain(std::move(callback), std::nullopt, failure(kDownloadErrorDomain, -1));
    if (!storageHostAllowed(*host, settings->baseUrl)) {
        spdlog::warn("an upload token names a storage host that is not https; nothing is sent");
        return completeOnMain(std::move(callback), std::nullopt, failure(kDownloadErrorDomain, -1));
    }

    auto source =
        Utils::hasExternType(type, "zip") ? PathHelper::getZipsFilePath(hash) : PathHelper::getBaseFilePath(hash);
    if (!source || !ClipFileManager::isExist(*source))
        return completeOnMain(std::move(callback), std::nullopt, failure(kDownloadErrorDomain, -1));
    std::string sent = *source;
    if (Utils::hasExternType(type, "enc")) {
        const auto keyHash = ZeroManager::sharedInstance().currentKeyHash();
        const auto name = record.encryptFileNameWithKeyHash(keyHash);
        const auto encrypted = name ? PathHelper::getEncFilePath(*name) : std::nullopt;
        if (!encrypted || !ZeroManager::sharedInstance().encryptFileFrom(*source, *encrypted)) {
            spdlog::error("cannot encrypt a content file for upload");
            return completeOnMain(std::move(callback), std::nullopt, failure(kUploadErrorDomain, -2));
        }
        sent = *encrypted;
    }

    service::HttpRequest form;
    form.method = "POST";
    form.url = *host;
    // In ascending byte order of the field names, as the storage expects them.
    form.formFields = {{"OSSAccessKeyID", tokenText(token, "accessid").value_or("")},
                       {"callback", tokenText(token, "callback").value_or("")},
                       {"key", tokenText(token, "key").value_or("")},
                       {"policy", tokenText(token, "policy").value_or("")},
                       {"signature", tokenText(token, "signature").value_or("")},
                       {"success_action_status", "200"}};
    form.formFile = service::HttpRequest::FormFile{"file", sent, std::filesystem::path(sent).filename().string(),
                                                   contentTypeOf(sent)};
    form.caFile = settings->caFile;
    form.connectTimeout = settings->connectTimeout;
    form.idleTimeout = settings->idleTimeout;
    form.maxBodyBytes = 1 << 20;
    requestManager_.start(std::move(form), upload_queue_,
                          [record, callback = std::move(callback)](service::HttpResponse response) mutable {
                              spdlog::info("POST object storage answered {}", response.status);
                              if (response.error) {
                                  const auto& transfer = *response.error;
                                  return completeOnMain(
                                      std::move(callback), std::nullopt,
                                      service::RequestError{"transfer", transfer.code, transfer.message});
                              }
                              const std::string hash = record.file_hash().value_or("");
                              DBKeeper::setRemoteFileReady(1, hash, record.key_hash());
                              completeOnMain(std::move(callback), service::jsonObjectOf(response.body), std::nullopt);
                          });
}

}  // namespace tessaly::sync
