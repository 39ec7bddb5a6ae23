#include "service/push/PushMessageHandler.h"

#include "core/BoundedJson.h"
#include "core/DeviceInfo.h"
#include "core/Hash.h"
#include "core/Notifications.h"
#include "platform/NotificationCenter.h"
#include "service/push/HistoryPushKick.h"
#include "service/push/PushClipsManager.h"
#include "store/files/ClipFileManager.h"
#include "store/history/DBKeeper.h"
#include "store/history/HistoryModel.h"
#include "store/index/IndexManager.h"
#include "store/paths/PathHelper.h"
#include "store/settings/ConfigureManager.h"
#include "store/settings/DeviceToken.h"
#include "store/settings/Utils.h"
#include "vault/ZeroManager.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>

namespace tessaly::service {
namespace {

auto& center() { return platform::NotificationCenter::defaultCenter(); }

void announceChange() {
    center().postOnMain(kDataChangedNotification);
    HistoryPushKick::run();
}

// The error_code form makes a file system failure count as "not there" instead of throwing.
bool contentFileExists(const std::string& hash) {
    const auto path = PathHelper::getBaseFilePath(hash);
    std::error_code error;
    return path && std::filesystem::exists(*path, error);
}

}  // namespace

PushMessageHandler& PushMessageHandler::sharedInstance() {
    static PushMessageHandler handler;
    return handler;
}

PushMessageHandler::PushMessageHandler() : queue_("push messages") {}

void PushMessageHandler::handleInTurn(std::string topic, std::string payload) {
    queue_.async([this, topic = std::move(topic), payload = std::move(payload)] { handle(topic, payload); });
}

// User id 42 gives "user_id_42". An empty id is refused, as it would otherwise yield the bare
// prefix as a topic.
std::optional<std::string> PushMessageHandler::userTopic() {
    auto& login = ConfigureManager::sharedInstance();
    const auto userId = login.loginUserId();
    if (!login.isLogined() || !userId || userId->empty()) return std::nullopt;
    return "user_id_" + *userId;
}

void PushMessageHandler::handle(const std::string& topic, std::string_view payload) {
    // The topic is worked out afresh for each message, so one that still arrives for a previous
    // login is dropped.
    const auto own = userTopic();
    if (!own || topic != *own) return;
    const auto message = parsePushMessage(payload);
    if (!message) {
        spdlog::info("push channel: a message was dropped");
        return;
    }
    // The channel also brings back what this device announced itself; those changes are already in
    // the local rows.
    if (message->deviceToken == deviceToken()) return;
    switch (message->kind) {
    case PushKind::HistoryDelete: return deleteClip(*message);
    case PushKind::HistoryClear: return clearHistory(*message);
    case PushKind::HistoryFileChanged: return fileChanged(*message);
    }
}

void PushMessageHandler::deleteClip(const PushMessage& message) {
    HistoryModel record;
    record.set_category(std::string(kCategoryHistory));
    record.set_file_hash(message.fileHash);
    record.set_key_hash(message.keyHash);
    record.del();
    ClipFileManager::sharedInstance().deleteFilesWithHistoryArray({record});
    center().postOnMain(kHistoryDeleteNotification, record);
}

void PushMessageHandler::clearHistory(const PushMessage& message) {
    // The timestamp is present because the parser refuses a clear without one. The removed records
    // are needed afterwards to find their files, so the rows have to go first.
    const auto removed = DBKeeper::clearHistoryLessThan(*message.timestamp);
    ClipFileManager::sharedInstance().deleteFilesWithHistoryArray(removed);
    center().postOnMain(kHistoryDeleteNotification);
}

void PushMessageHandler::fileChanged(const PushMessage& message) {
    HistoryModel record;
    record.set_category(std::string(kCategoryHistory));
    record.set_file_hash(message.fileHash);
    record.set_history_id(message.historyId);
    // Without a history id in the message, Get refuses and the callback receives nothing, so the
    // announcement ends there.
    if (!record.isExist()) {
        PushClipsManager::sharedInstance().Get(record,
                                               [](std::optional<Bytes> answer, std::optional<TransferError> error) {
                                                   PushMessageHandler::sharedInstance().fetchCompleted(answer, error);
                                               });
        return;
    }
    // The stored row is loaded before the members are set, so that the announced values go on top
    // of it and are the ones saved.
    record.fetch();
    record.set_file_ready(1);
    if (record.history_id()) record.set_history_id(message.historyId);
    // A file id is only filled in, not replaced: a row with 0 or none takes 15 from the message, a
    // row with 12 keeps 12.
    if (record.file_id().value_or(0) == 0 && message.fileId) record.set_file_id(message.fileId);
    if (message.timestamp) record.set_timestamp(message.timestamp);
    record.save();  // local_file_ok is taken from the content file's presence as it is saved
    if (contentFileExists(message.fileHash)) center().postOnMain(kFileDownloadDoneNotification, record);
    announceChange();
}

void PushMessageHandler::fetchCompleted(const std::optional<Bytes>& answer, const std::optional<TransferError>& error) {
    if (error || !answer || answer->empty()) return;
    const auto json = parseBoundedJson(*answer);
    if (json.is_discarded() || !json.is_object()) return;
    const auto code = json.find("code");
    if (code == json.end() || !code->is_number_integer() || code->get<std::int64_t>() != 0) return;
    const auto history = json.find("history");
    if (history == json.end() || !history->is_object()) return;

    HistoryModel record = HistoryModel::fromDictionary(*history);
    if (!record.file_hash() || !isClipHash(*record.file_hash())) return;
    if (const auto ready = history->find("file_ready"); ready != history->end() && ready->is_number_integer())
        record.set_file_ready(ready->get<std::int64_t>());
    if (const auto size = history->find("file_size"); size != history->end() && size->is_number_integer())
        record.set_file_size(static_cast<double>(size->get<std::int64_t>()));

    auto& vault = ZeroManager::sharedInstance();
    if (Utils::hasExternType(record.type(), "enc")) {
        if (record.key_hash() && record.key_hash() == vault.currentKeyHash()) {
            if (auto text = vault.decryptBase64String(record.content())) {
                record.set_content(std::move(text));
                record.save();
            }
        }
    } else {
        record.save();
    }
    const auto& hash = *record.file_hash();
    if (record.content() && md5String(*record.content()) == hash) {
        ClipFileManager::sharedInstance().saveString(*record.content(), hash);
        DBKeeper::setLocalFileOkWithHash(hash);
        if (record.type() && record.type()->rfind("text", 0) == 0) IndexManager::sharedInstance().addIndex(hash);
        center().postOnMain(kFileDownloadDoneNotification, record);
    }
    announceChange();
}

}  // namespace tessaly::service
