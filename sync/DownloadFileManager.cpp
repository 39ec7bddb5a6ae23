#include "sync/DownloadFileManager.h"

#include "core/ClipText.h"
#include "core/Hash.h"
#include "service/RequestSigning.h"
#include "service/ServiceSettings.h"
#include "store/files/ClipFileManager.h"
#include "store/files/ClipZip.h"
#include "store/history/DBKeeper.h"
#include "store/history/HistoryLimits.h"
#include "store/index/IndexManager.h"
#include "store/paths/PathHelper.h"
#include "store/settings/ConfigureManager.h"
#include "store/settings/Utils.h"
#include "sync/ProgressManager.h"
#include "vault/ZeroManager.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace tessaly::sync {
namespace {

service::RequestError downloadError(std::string message = {}) {
    return service::RequestError{kDownloadErrorDomain, -1, std::move(message)};
}

// rename replaces an existing target in one step but fails across file systems, so both paths must
// lie on the same one.
bool moveFile(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

// Only the start of the type counts, so "text_txt+zip" and "text_url_http" are text; a record
// without a type is not.
bool isText(const HistoryModel& record) { return record.type().value_or("").rfind("text", 0) == 0; }

// A content file is at most the size limit. What travels may be a little larger (the archive's
// and the encryption's own bytes), never by more than this.
std::uint64_t contentLimit() {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, HistoryLimits::maxFileSize()));
}
std::uint64_t receivedLimit() { return contentLimit() + contentLimit() / 32 + 64 * 1024; }

std::uint64_t sizeOf(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace

DownloadFileManager& DownloadFileManager::sharedInstance() {
    static DownloadFileManager instance;
    return instance;
}

DownloadFileManager::DownloadFileManager() : requestManager_("download"), queue_("download manager") {}

std::string DownloadFileManager::methodURL() const { return baseURL() + "/download_file/"; }

std::string DownloadFileManager::combinURL() const {
    return RequestManager::combinURL() + "&user_token=" + urlencode(user_token().value_or(""));
}

void DownloadFileManager::downloadHistory(const HistoryModel& record, FileTransferCompletion callback) {
    const std::string hash = record.file_hash().value_or("");
    const std::string type = record.type().value_or("");
    const auto settings = service::ServiceConfig::current();
    if (!fileTransferAllowed() || !settings || !isClipHash(hash))
        return completeOnMain(std::move(callback), std::nullopt, downloadError());

    auto& files = ClipFileManager::sharedInstance();
    const auto content = PathHelper::getBaseFilePath(hash);
    if (content && ClipFileManager::isExist(*content)) {
        DBKeeper::setLocalFileOkWithHash(hash);
        if (isText(record)) IndexManager::sharedInstance().addIndex(hash);
        return completeOnMain(std::move(callback), std::nullopt, std::nullopt);
    }
    const bool hasKeyHash = !record.key_hash().value_or("").empty();
    if (Utils::hasExternType(type, "enc") && !hasKeyHash)
        return completeOnMain(std::move(callback), std::nullopt, downloadError("no key"));

    if (hasKeyHash)
        if (const auto name = record.encryptFileName())
            if (const auto path = PathHelper::getEncFilePath(*name)) ClipFileManager::remove(*path);
    if (const auto zip = PathHelper::getZipsFilePath(hash); zip && ClipFileManager::isExist(*zip))
        files.deleteZipfileWithName(hash);
    const auto temporary = PathHelper::getTmpDir(hash);
    if (!temporary) return completeOnMain(std::move(callback), std::nullopt, downloadError());
    ClipFileManager::remove(*temporary);

    service::HttpRequest http;
    http.url = combinURL() + "&file_hash=" + hash + "&file_id=" + std::to_string(record.file_id().value_or(0));
    const auto stamp = service::stampRequest(toBytes(http.url));
    if (!stamp) return completeOnMain(std::move(callback), std::nullopt, downloadError());
    http.headers = service::callHeaders(*stamp, false);
    http.caFile = settings->caFile;
    http.connectTimeout = settings->connectTimeout;
    http.idleTimeout = settings->idleTimeout;
    http.bodyFile = *temporary;
    http.maxBodyBytes = static_cast<std::size_t>(receivedLimit());
    auto thinner = std::make_shared<ProgressThinner>();
    http.progress = [thinner, hash](std::int64_t received, std::int64_t expected) {
        if (thinner->shouldReport(received, expected))
            ProgressManager::sharedInstance().progress(received, expected, hash);
    };
    const auto tokenAtSend = ConfigureManager::sharedInstance().loginUserToken();
    requestManager_.start(
        std::move(http), queue_,
        [this, record, tokenAtSend, thinner, callback = std::move(callback)](service::HttpResponse response) mutable {
            // A transfer cut or refused before its end stops the spinner it started.
            if (thinner->unfinished())
                ProgressManager::sharedInstance().progress(1, 1, record.file_hash().value_or(""));
            answered(record, tokenAtSend, std::move(response), std::move(callback));
        });
}

void DownloadFileManager::answered(const HistoryModel& record, const std::optional<std::string>& tokenAtSend,
                                   service::HttpResponse response, FileTransferCompletion callback) {
    spdlog::info("GET /download_file/ answered {}", response.status);
    const std::string hash = record.file_hash().value_or("");
    const auto temporary = PathHelper::getTmpDir(hash).value_or("");
    if (response.status == 404) DBKeeper::setLocalHistoryOnly(hash);
    if (response.status == 401) ConfigureManager::sharedInstance().expireLoginToken(tokenAtSend);
    if (response.status != 200 || response.error) {
        ClipFileManager::remove(temporary);
        // Only 200 carries the file: any other answer without a transfer error (204, 206) fails too.
        auto error = response.error ? service::RequestError{"transfer", response.error->code, response.error->message}
                                    : service::RequestError{kDownloadErrorDomain, -1,
                                                            "HTTP status " + std::to_string(response.status)};
        return completeOnMain(std::move(callback), std::nullopt, std::move(error));
    }
    if (sizeOf(temporary) > receivedLimit()) {
        ClipFileManager::remove(temporary);
        spdlog::warn("a downloaded content file is larger than the size limit; discarded");
        return completeOnMain(std::move(callback), std::nullopt, downloadError("file process error"));
    }
    if (!undoFlags(record, temporary)) {
        ClipFileManager::remove(temporary);
        spdlog::warn("a downloaded content file could not be restored");
        return completeOnMain(std::move(callback), std::nullopt, downloadError("file process error"));
    }
    // Every content file is named by the MD5 of its bytes: anything else is not this clip.
    if (md5File(temporary, contentLimit()) != hash) {
        ClipFileManager::remove(temporary);
        spdlog::warn("a downloaded content file is not the clip's content (too large, or another MD5); discarded");
        return completeOnMain(std::move(callback), std::nullopt, downloadError("file process error"));
    }
    {
        ContentFileLock lock(hash);
        const auto content = PathHelper::getBaseFilePath(hash);
        if (!content || !moveFile(temporary, *content)) {
            ClipFileManager::remove(temporary);
            return completeOnMain(std::move(callback), std::nullopt, downloadError("file process error"));
        }
        DBKeeper::setLocalFileOkWithHash(hash);
        if (isText(record)) IndexManager::sharedInstance().addIndex(hash);
    }
    completeOnMain(std::move(callback), std::nullopt, std::nullopt);
}

bool DownloadFileManager::undoFlags(const HistoryModel& record, const std::string& temporary) {
    const std::string hash = record.file_hash().value_or("");
    const auto flags = Utils::externTypeList(record.type()).value_or(std::vector<std::string>{});
    for (auto flag = flags.rbegin(); flag != flags.rend(); ++flag) {
        if (*flag == "enc") {
            const auto name = record.encryptFileName();
            const auto encrypted = name ? PathHelper::getEncFilePath(*name) : std::nullopt;
            if (!encrypted || !moveFile(temporary, *encrypted)) return false;
            if (!ZeroManager::sharedInstance().decryptFileFrom(*encrypted, temporary)) return false;
        } else if (*flag == "zip") {
            const auto zip = PathHelper::getZipsFilePath(hash);
            if (!zip || !moveFile(temporary, *zip)) return false;
            // A body that is no archive of the clip fails here instead of becoming its content.
            if (!clip_zip::extractEntries(*zip, temporary, contentLimit())) return false;
        }
    }
    return true;
}

}  // namespace tessaly::sync
