#include "service/push/PushClipsManager.h"

#include "core/ClipText.h"
#include "core/Hash.h"
#include "core/Notifications.h"
#include "platform/NotificationCenter.h"
#include "service/RequestSigning.h"
#include "service/ServiceSettings.h"
#include "store/db/DBObject.h"
#include "store/db/Database.h"
#include "store/files/ClipFileManager.h"
#include "store/history/DBKeeper.h"
#include "store/history/HistoryLimits.h"
#include "store/settings/ConfigureManager.h"
#include "store/settings/Utils.h"
#include "vault/ZeroManager.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace tessaly::service {
namespace {

// The lambda is mutable so that the answer bytes can be moved into the callback rather than
// copied, which means it may run only once. An empty callback is skipped when the block runs, so a
// caller may pass none.
void completeOnMain(PushClipsManager::Callback callback, std::optional<Bytes> answer,
                    std::optional<TransferError> error) {
    platform::MainQueue::shared().async(
        [callback = std::move(callback), answer = std::move(answer), error = std::move(error)]() mutable {
            if (callback) callback(std::move(answer), std::move(error));
        });
}

void deliver(PushClipsManager::OutcomeCallback callback, PushOutcome outcome) {
    platform::MainQueue::shared().async([callback = std::move(callback), outcome = std::move(outcome)] {
        if (callback) callback(outcome);
    });
}

// The outcome keeps its default kind and not-sent status. Because the callback is queued and not
// run here, a verb may return through this while it still holds tasksMutex_; a callback that calls
// the verb again cannot deadlock.
void refuse(PushClipsManager::OutcomeCallback callback, PushRefusal reason) {
    PushOutcome outcome;
    outcome.refusal = reason;
    deliver(std::move(callback), std::move(outcome));
}

// The body is dropped, so `answer` stays empty and `code` stays 0. That 0 says nothing about
// success, which is why succeeded() tests the kind as well.
PushOutcome failed(const HttpResponse& response) {
    PushOutcome outcome;
    outcome.kind = PushOutcome::Kind::Failed;
    outcome.status = response.status;
    outcome.error = response.error;
    return outcome;
}

// A 2xx answer that decodes as a JSON object; anything else fails.
PushOutcome answered(const HttpResponse& response) {
    if (response.error) return failed(response);
    auto object = jsonObjectOf(response.body);
    if (!object) {
        auto outcome = failed(response);
        // The copied error is empty at this point, since a set one has already returned above, so
        // this text is all that tells the caller why the call failed.
        outcome.error = TransferError{0, false, "the answer is not a JSON object"};
        return outcome;
    }
    PushOutcome outcome;
    outcome.kind = PushOutcome::Kind::Answered;
    outcome.status = response.status;
    // The code has to be read before the object is moved into the outcome. An object without an
    // integer code counts as 0: `{}` succeeds, while `{"code": -10}` is answered but not a
    // success.
    outcome.code = integerOf(*object, "code").value_or(0);
    outcome.answer = std::move(object);
    return outcome;
}

// Negating in unsigned arithmetic keeps the lowest value defined: for INT64_MIN, 0 minus 2^63
// wraps to 2^63, where a plain `-value` would overflow.
std::uint64_t magnitude(std::int64_t value) {
    return value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

HttpRequest requestTo(const ServiceSettings& settings, std::string method, std::string url) {
    HttpRequest http;
    http.method = std::move(method);
    http.url = std::move(url);
    http.caFile = settings.caFile;
    http.connectTimeout = settings.connectTimeout;
    http.idleTimeout = settings.idleTimeout;
    return http;
}

Bytes bodyOf(const nlohmann::json& recordObject) { return toBytes(nlohmann::json{{"history", recordObject}}.dump()); }

// The record must have a file_hash, since it is dereferenced without a test; Del checks it before
// either of its paths leads here.
void deleteHere(const HistoryModel& record) {
    DBKeeper::deleteClipItem(*record.file_hash());
    ClipFileManager::sharedInstance().deleteFilesWithHistoryArray({record});
}

// Writes what the answer of a creation brings into the row as it is now: the service's ids,
// file state, device and type, and the later favourite action. The row's other columns (its time,
// content, push mark, a favourite marked meanwhile) stay; a row deleted meanwhile stays deleted.
void takeServiceCopy(const HistoryModel& sent, const nlohmann::json& copyObject) {
    const std::string hash = *sent.file_hash();
    const std::string category = sent.category().value_or(kCategoryHistory);
    DBObject::inDatabase([&](Database& db) {
        auto rows = db.executeQuery("select favourite from History where file_hash = ? and category = ? limit 1",
                                    {hash, category});
        if (!rows.next()) return;
        const std::int64_t local = rows.columnIsNull(0) ? 0 : rows.int64ForColumn(0);
        rows = ResultSet();
        db.executeStatements("begin");
        const auto id = historyIdOf(copyObject);
        const auto ready = integerOf(copyObject, "file_ready");
        const auto fileId = integerOf(copyObject, "file_id");
        db.executeUpdate(
            "update History set history_id = coalesce(?, history_id), file_ready = coalesce(?, file_ready), "
            "file_id = coalesce(?, file_id), deviceName = coalesce(?, deviceName), type = coalesce(?, type) "
            "where file_hash = ? and category = ?",
            {id, ready, fileId, textOf(copyObject, "device_name"), textOf(copyObject, "type"), hash, category});
        // The later action wins; a favourite removed on the service goes here too (0: the column
        // holds no nulls).
        if (const auto favourite = integerOf(copyObject, "favourite");
            favourite && magnitude(local) < magnitude(*favourite)) {
            db.executeUpdate("update History set favourite = ? where file_hash = ? and category = ?",
                             {*favourite < 0 ? 0 : *favourite, hash, category});
            if (*favourite < 0)
                db.executeUpdate("delete from History where file_hash = ? and category = ?",
                                 {hash, kCategoryFavourite});
        }
        std::optional<std::string> storedId;
        std::int64_t storedFileId = 0;
        std::int64_t storedReady = 0;
        rows = db.executeQuery(
            "select history_id, file_id, file_ready from History where file_hash = ? and category = ? limit 1",
            {hash, category});
        if (rows.next()) {
            storedId = rows.stringForColumn(0);
            storedFileId = rows.columnIsNull(1) ? 0 : rows.int64ForColumn(1);
            storedReady = rows.columnIsNull(2) ? 0 : rows.int64ForColumn(2);
        }
        rows = ResultSet();
        // Every row of the hash: its copy in the other category travels under the same ids.
        db.executeUpdate("update History set history_id = ?, file_id = ? where file_hash is ?",
                         {storedId, storedFileId, hash});
        db.executeUpdate("update History set file_ready = ?, key_hash = ? where file_hash = ?",
                         {storedReady, textOf(copyObject, "key_hash"), hash});
        db.executeStatements("commit");
    });
}

}  // namespace

std::optional<std::string> historyIdOf(const nlohmann::json& object) {
    const auto it = object.find("history_id");
    if (it == object.end()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    // Dumping an integer yields its digits, so 42 and "42" give the same id text. A fraction such
    // as 42.5 or a boolean falls through to nothing.
    if (it->is_number_integer()) return it->dump();
    return std::nullopt;
}

std::optional<std::int64_t> integerOf(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    // The JSON library keeps large positive numbers as unsigned, and reading 9223372036854775808
    // as a signed value would turn it negative. Such a number is treated as absent instead.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        return std::nullopt;
    return it->get<std::int64_t>();
}

std::optional<std::string> textOf(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<nlohmann::json> outgoingRecordObject(const HistoryModel& record) {
    auto object = record.toDictionary();
    if (Utils::hasExternType(record.type(), "enc")) {
        auto& vault = ZeroManager::sharedInstance();
        const auto keyHash = vault.currentKeyHash();
        auto ciphertext = vault.encryptDataToBase64String(record.content());
        // Leaving here matters because `object` still holds the readable content from
        // toDictionary(). The key hash is needed as much as the ciphertext: PushMessageHandler
        // decrypts a fetched clip only if its key hash equals the current one.
        if (!keyHash || !ciphertext) return std::nullopt;
        object["key_hash"] = *keyHash;
        object["content"] = std::move(*ciphertext);
    }
    return object;
}

// Answer handlers capture a bare `this`, so a manager must outlive its pending requests. The
// static instance does so until the program exits; a separately constructed one has to be kept
// alive by its owner.
PushClipsManager& PushClipsManager::sharedInstance() {
    static std::shared_ptr<PushClipsManager> manager = std::make_shared<PushClipsManager>();
    return *manager;
}

PushClipsManager::PushClipsManager() : client_("push manager"), queue_("push manager") {}

PushClipsManager::~PushClipsManager() { client_.stop(); }

bool PushClipsManager::isContinueRequest() const {
    return ZeroManager::sharedInstance().state() != ZeroStateNone && ConfigureManager::sharedInstance().isLogined();
}

std::string PushClipsManager::methodURL() const { return baseURL() + "/push/"; }

// The verbs append further "&name=value" pairs to this, so it must stay an open query string.
// Without a token the parameter is still sent, with an empty value.
std::string PushClipsManager::combinURL() const {
    return ClipRequestManager::combinURL() + "&user_token=" + urlencode(user_token().value_or(""));
}

void PushClipsManager::request(Completion completion) {
    platform::MainQueue::shared().async([completion = std::move(completion)] {
        if (completion) completion(std::nullopt, kNotSentStatus, std::nullopt);
    });
}

// Test and insertion happen under one lock, so of two threads entering the same hash exactly one
// gets true. emplace leaves an existing entry as it is. The mutex is not recursive: do not call
// this while holding tasksMutex_.
bool PushClipsManager::enter(std::map<std::string, HistoryModel>& table, const std::string& hash,
                             const HistoryModel& record) {
    std::lock_guard lock(tasksMutex_);
    return table.emplace(hash, record.copy()).second;
}

void PushClipsManager::leave(std::map<std::string, HistoryModel>& table, const std::string& hash) {
    std::lock_guard lock(tasksMutex_);
    table.erase(hash);
}

void PushClipsManager::send(HttpRequest http, std::function<void(HttpResponse)> onAnswer) {
    client_.start(std::move(http), queue_, std::move(onAnswer));
}

void PushClipsManager::Post(const HistoryModel& record, OutcomeCallback callback) {
    const auto settings = ServiceConfig::current();
    if (!settings || !isContinueRequest()) return refuse(std::move(callback), PushRefusal::Gate);
    const auto& hash = record.file_hash();
    if (!hash || !isClipHash(*hash)) return refuse(std::move(callback), PushRefusal::BadRecord);
    // A clip's history row and its favourite row travel apart: one in flight does not hold back the other.
    const std::string task = *hash + " " + record.category().value_or(kCategoryHistory);
    {
        std::lock_guard lock(tasksMutex_);
        if (postingTasks_.count(task)) return refuse(std::move(callback), PushRefusal::InFlight);
    }
    if (record.file_size().value_or(0) > static_cast<double>(HistoryLimits::maxFileSize())) {
        HistoryModel(record.copy()).return_to_zero_change_count();
        return refuse(std::move(callback), PushRefusal::TooLarge);
    }
    if (!enter(postingTasks_, task, record)) return refuse(std::move(callback), PushRefusal::InFlight);
    const auto object = outgoingRecordObject(record);
    if (!object) {
        leave(postingTasks_, task);
        return refuse(std::move(callback), PushRefusal::NotEncryptable);
    }
    auto http = requestTo(*settings, "POST", combinURL());
    http.body = bodyOf(*object);
    const auto stamp = stampRequest(http.body);
    if (!stamp) {
        leave(postingTasks_, task);
        return refuse(std::move(callback), PushRefusal::Gate);
    }
    http.headers = callHeaders(*stamp, true);
    const auto token = ConfigureManager::sharedInstance().loginUserToken();
    send(std::move(http),
         [this, record = record.copy(), token, callback = std::move(callback)](HttpResponse response) mutable {
             onPostAnswer(std::move(record), std::move(response), token, std::move(callback));
         });
}

void PushClipsManager::onPostAnswer(HistoryModel record, HttpResponse response, const std::optional<std::string>& token,
                                    OutcomeCallback callback) {
    spdlog::info("POST /push/ answered {}", response.status);
    leave(postingTasks_, *record.file_hash() + " " + record.category().value_or(kCategoryHistory));
    if (response.status == 401) {
        ConfigureManager::sharedInstance().expireLoginToken(token);
        return deliver(std::move(callback), failed(response));
    }
    auto outcome = answered(response);
    if (outcome.answer) {
        auto& center = platform::NotificationCenter::defaultCenter();
        if (const auto it = outcome.answer->find("traffic"); it != outcome.answer->end())
            center.post(kPushPostTrafficNotification, nlohmann::json(*it));
        if (const auto it = outcome.answer->find("storage"); it != outcome.answer->end())
            center.post(kPushPostStorageNotification, nlohmann::json(*it));
    }
    if (!outcome.succeeded()) return deliver(std::move(callback), std::move(outcome));

    const auto it = outcome.answer->find("history");
    const nlohmann::json copyObject = it != outcome.answer->end() && it->is_object() ? *it : nlohmann::json::object();
    takeServiceCopy(record, copyObject);
    HistoryModel copy = HistoryModel::fromDictionary(copyObject);
    if (auto id = historyIdOf(copyObject)) copy.set_history_id(std::move(id));
    outcome.copy = std::move(copy);
    deliver(std::move(callback), std::move(outcome));
}

// No table is used here, so two updates of one clip may be under way together and this call is
// never refused as InFlight.
void PushClipsManager::Put(const HistoryModel& record, OutcomeCallback callback) {
    const auto settings = ServiceConfig::current();
    if (!settings || !isContinueRequest()) return refuse(std::move(callback), PushRefusal::Gate);
    const auto& hash = record.file_hash();
    if (!hash || !isClipHash(*hash)) return refuse(std::move(callback), PushRefusal::BadRecord);
    if (!record.history_id()) return refuse(std::move(callback), PushRefusal::NoServiceId);
    auto object = record.toDictionary();
    // This object does not pass through outgoingRecordObject(), so its content would be
    // unencrypted even for a type that carries "enc". It has to go before the body is built and
    // stamped.
    object.erase("content");
    auto http = requestTo(*settings, "PUT", combinURL());
    http.body = bodyOf(object);
    const auto stamp = stampRequest(http.body);
    if (!stamp) return refuse(std::move(callback), PushRefusal::Gate);
    http.headers = jsonRequestHeaders(*stamp, true);
    const auto token = ConfigureManager::sharedInstance().loginUserToken();
    send(std::move(http),
         [this, record = record.copy(), token, callback = std::move(callback)](HttpResponse response) mutable {
             onPutAnswer(record, std::move(response), token, std::move(callback));
         });
}

void PushClipsManager::onPutAnswer(const HistoryModel& record, HttpResponse response,
                                   const std::optional<std::string>& token, OutcomeCallback callback) {
    spdlog::info("PUT /push/ answered {}", response.status);
    if (response.status == 401) {
        ConfigureManager::sharedInstance().expireLoginToken(token);
        return deliver(std::move(callback), failed(response));
    }
    auto outcome = answered(response);
    // The hash can be dereferenced because Put refuses a record without one. The outcome is still
    // delivered as answered with -10, so the caller sees the code as well.
    if (outcome.kind == PushOutcome::Kind::Answered && outcome.code == -10)
        DBKeeper::setLocalHistoryOnly(*record.file_hash());
    deliver(std::move(callback), std::move(outcome));
}

void PushClipsManager::Get(const HistoryModel& record, Callback callback) {
    const auto settings = ServiceConfig::current();
    const auto& hash = record.file_hash();
    // A refusal gives the callback neither answer nor error, which looks the same as an error-free
    // response with an empty body; callers must treat both as "no record".
    if (!settings || !isContinueRequest() || !record.history_id() || !hash || !isClipHash(*hash))
        return completeOnMain(std::move(callback), std::nullopt, std::nullopt);
    // The id may be arbitrary text and is escaped; the hash has passed isClipHash() and needs no
    // escaping.
    auto http = requestTo(*settings, "GET",
                          combinURL() + "&history_id=" + urlencode(*record.history_id()) + "&file_hash=" + *hash);
    // With no body to sign, the stamp covers the whole URL, so nothing may be appended to it after
    // this.
    const auto stamp = stampRequest(toBytes(http.url));
    if (!stamp) return completeOnMain(std::move(callback), std::nullopt, std::nullopt);
    http.headers = callHeaders(*stamp, false);
    send(std::move(http), [callback = std::move(callback)](HttpResponse response) mutable {
        spdlog::info("GET /push/ answered {}", response.status);
        std::optional<Bytes> answer;
        if (!response.body.empty()) answer = std::move(response.body);
        completeOnMain(std::move(callback), std::move(answer), std::move(response.error));
    });
}

void PushClipsManager::Del(const HistoryModel& record, OutcomeCallback callback) {
    const auto& hash = record.file_hash();
    if (!hash || !isClipHash(*hash)) return refuse(std::move(callback), PushRefusal::BadRecord);
    const auto settings = ServiceConfig::current();
    // The lambda moves the callback out of this call's scope, so it may be used once, and only as
    // the returning statement. The deletion itself is queued too, and runs before the notification
    // and the callback so that both see the clip gone.
    auto deleteLocally = [&] {
        platform::MainQueue::shared().async([record = record.copy(), callback = std::move(callback)] {
            deleteHere(record);
            platform::NotificationCenter::defaultCenter().post(kDataChangedNotification);
            PushOutcome outcome;
            outcome.refusal = PushRefusal::LocalOnly;
            if (callback) callback(outcome);
        });
    };
    if (!settings || !isContinueRequest()) return deleteLocally();
    {
        std::lock_guard lock(tasksMutex_);
        // Tested before the missing-id case, so that with the gate open a clip whose deletion is
        // on its way is not also deleted locally.
        if (deletingTasks_.count(*hash)) return refuse(std::move(callback), PushRefusal::InFlight);
    }
    if (!record.history_id()) return deleteLocally();
    auto http = requestTo(*settings, "DELETE", combinURL() + "&history_id=" + urlencode(*record.history_id()));
    const auto stamp = stampRequest(toBytes(http.url));
    if (!stamp) return deleteLocally();
    // Entered only after the last local fallback, so none of those returns has a hash to release.
    if (!enter(deletingTasks_, *hash, record)) return refuse(std::move(callback), PushRefusal::InFlight);
    http.headers = callHeaders(*stamp, false);
    send(std::move(http),
         [this, record = record.copy(), callback = std::move(callback)](HttpResponse response) mutable {
             onDelAnswer(record, std::move(response), std::move(callback));
         });
}

void PushClipsManager::onDelAnswer(const HistoryModel& record, HttpResponse response, OutcomeCallback callback) {
    spdlog::info("DELETE /push/ answered {}", response.status);
    leave(deletingTasks_, *record.file_hash());
    auto outcome = answered(response);
    // The service goes first: after a failure or a refusing code the clip stays here with its id,
    // and the deletion can be tried again.
    if (outcome.succeeded()) {
        deleteHere(record);
        platform::NotificationCenter::defaultCenter().postOnMain(kDataChangedNotification);
    }
    deliver(std::move(callback), std::move(outcome));
}

}  // namespace tessaly::service
