/*
 * Asks the service for changes since the stored time and applies the answer to the local history.
 * parse() runs the steps in a fixed order: cipher check, new time, merge, deletions, clear time,
 * trim, push loop. Each record goes through mergePulledRecord(), which updates a known clip or
 * creates a new one under the content lock of its hash.
 */
#include "sync/PullStashwell.h"

#include "capture/HistoryService.h"
#include "core/ClipText.h"
#include "core/Hash.h"
#include "core/Notifications.h"
#include "platform/NotificationCenter.h"
#include "service/push/PushClipsManager.h"
#include "store/files/ClipFileManager.h"
#include "store/history/DBKeeper.h"
#include "store/index/IndexManager.h"
#include "store/settings/ClipUserDefaults.h"
#include "store/settings/ConfigureManager.h"
#include "store/settings/Utils.h"
#include "vault/ZeroManager.h"

#include <algorithm>

namespace tessaly::sync {
namespace {

using service::historyIdOf;
using service::integerOf;
using service::textOf;

constexpr const char* kLastPullRequestTime = "lastPullRequestTime";

// Absolute value as unsigned, so the smallest int64 does not overflow: -5 gives 5, and the minimum
// gives 2^63.
std::uint64_t magnitude(std::int64_t value) {
    return value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

// Takes the records handed back by a DBKeeper deletion, so content files go after their rows.
void deleteFiles(const std::vector<HistoryModel>& records) {
    if (!records.empty()) ClipFileManager::sharedInstance().deleteFilesWithHistoryArray(records);
}

// Fields missing from the answer keep their local value, except key_hash, which is overwritten
// even with nothing. The timestamp only moves forward.
void mergeKnown(HistoryModel& row, const nlohmann::json& m) {
    row.fetch();
    if (auto v = integerOf(m, "file_id")) row.set_file_id(v);
    if (auto v = integerOf(m, "file_ready")) row.set_file_ready(v);
    if (auto v = historyIdOf(m)) row.set_history_id(std::move(v));
    if (auto v = textOf(m, "device_name")) row.set_device_name(std::move(v));
    if (auto v = textOf(m, "file_name"); v && !v->empty()) row.set_file_name(std::move(v));
    if (auto v = textOf(m, "type")) row.set_type(std::move(v));
    row.set_key_hash(textOf(m, "key_hash"));
    if (auto v = integerOf(m, "timestamp"); v && *v > row.timestamp().value_or(0)) row.set_timestamp(v);
    // The favourite value carries a time in its size and the state in its sign, and the larger
    // size wins. Local 100 against -200 removes the favourite; local -300 against 200 stays as it
    // is.
    if (const auto favourite = integerOf(m, "favourite");
        favourite && magnitude(row.favourite().value_or(0)) < magnitude(*favourite)) {
        if (*favourite < 0) {
            row.set_favourite(0);
            // The favourite is a separate row under the same hash, so clearing the value on the
            // history row is not enough.
            DBKeeper::deleteClipItem(*row.file_hash(), kCategoryFavourite);
        } else {
            row.set_favourite(favourite);
        }
    }
    row.save();
}

// False when the new clip is skipped (no content here).
bool mergeNew(HistoryModel& record, const nlohmann::json& m) {
    if (auto v = integerOf(m, "timestamp")) record.set_timestamp(v);
    if (auto v = textOf(m, "type")) record.set_type(std::move(v));
    if (auto v = integerOf(m, "file_ready")) record.set_file_ready(v);
    if (auto v = integerOf(m, "file_id")) record.set_file_id(v);
    record.set_history_id(historyIdOf(m));
    if (auto v = textOf(m, "device_name")) record.set_device_name(std::move(v));
    if (auto v = integerOf(m, "favourite")) record.set_favourite(v);
    record.set_file_name(textOf(m, "file_name"));
    record.set_key_hash(textOf(m, "key_hash"));

    auto& vault = ZeroManager::sharedInstance();
    const auto content = textOf(m, "content");
    // Encrypted content is readable only with the key that made it, so its hash must equal the
    // vault's current one.
    if (record.key_hash() && !record.key_hash()->empty() && record.key_hash() == vault.currentKeyHash()) {
        record.set_content(vault.decryptBase64String(content));
        record.save();
    } else if (!record.key_hash() && !Utils::hasExternType(record.type(), "enc")) {
        record.set_content(content);
        record.save();
    }
    if (!record.content()) return false;
    const std::string& hash = *record.file_hash();
    // Content whose MD5 equals the clip hash is the complete file, so it is stored at once and
    // needs no download. The file is written before the row is marked as having it.
    if (md5String(*record.content()) == hash) {
        ClipFileManager::sharedInstance().saveString(*record.content(), hash);
        DBKeeper::setLocalFileOkWithHash(hash);
        if (record.type().value_or("").starts_with("text")) IndexManager::sharedInstance().addIndex(hash);
        platform::NotificationCenter::defaultCenter().postOnMain(kFileDownloadDoneNotification, record.copy());
    }
    return true;
}

}  // namespace

void mergePulledRecord(const nlohmann::json& m) {
    if (!m.is_object()) return;
    const auto hash = textOf(m, "file_hash");
    if (!hash || !isClipHash(*hash)) return;
    // The content file and its row are written as one step against a deletion of the hash.
    const ContentFileLock writing(*hash);
    HistoryModel record;
    record.set_file_hash(*hash);
    // Hash and category together are set before isExist(), which looks the clip up by what the
    // record holds.
    record.set_category(std::string(kCategoryHistory));
    if (record.isExist()) {
        mergeKnown(record, m);
    } else if (!mergeNew(record, m)) {
        return;
    }
    DBKeeper::updateHistoryID(record.history_id(), record.file_id().value_or(0), *hash);
}

// The time is read once, at construction. parse() updates the setting but not this member, so the
// next pull needs a new object to ask for the next period.
PullStashwell::PullStashwell()
    : last_request_timestamp_(ClipUserDefaults::stringForKey(kLastPullRequestTime).value_or("0")) {}

std::string PullStashwell::methodURL() const { return baseURL() + "/pull/"; }

std::string PullStashwell::combinURL() const {
    return ClipRequestManager::combinURL() + "&user_token=" + urlencode(user_token().value_or("")) +
           "&last_request_timestamp=" + urlencode(last_request_timestamp_);
}

bool PullStashwell::isContinueRequest() const {
    return ZeroManager::sharedInstance().state() != ZeroStateNone && ConfigureManager::sharedInstance().isLogined();
}

std::optional<nlohmann::json> PullStashwell::parse(const Bytes& answer) {
    auto object = service::jsonObjectOf(answer);
    if (object) {
        const auto cipher = object->find("cipher");
        // Runs before the code is looked at, so a refused answer still has its cipher checked; a
        // missing cipher is passed as an empty object.
        ZeroManager::sharedInstance().checkServerCipher(
            cipher != object->end() && cipher->is_object() ? *cipher : nlohmann::json::object());
        // A missing code counts as failure too. This return skips the trim and the push loop
        // below, while an answer that is not a JSON object still reaches them.
        if (integerOf(*object, "code") != std::int64_t{0}) return std::nullopt;
        // Stored before the merge: a failure below does not ask for the same period again.
        if (const auto time = integerOf(*object, "request_timestamp"); time && *time != 0)
            ClipUserDefaults::setString(kLastPullRequestTime, std::to_string(*time));
        if (const auto it = object->find("histories"); it != object->end() && it->is_array())
            for (const auto& m : *it) mergePulledRecord(m);
        if (const auto it = object->find("action"); it != object->end() && it->is_array()) {
            for (const auto& entry : *it) {
                if (!entry.is_object()) continue;
                auto action = textOf(entry, "action").value_or("");
                // Makes "DEL" and "del" equal; the unsigned char parameter matters because tolower
                // is undefined for negative values.
                std::transform(action.begin(), action.end(), action.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                const auto id = historyIdOf(entry);
                if (action == "del" && id) deleteFiles(DBKeeper::deleteHistoryWithId(*id));
            }
        }
        // Comes after the merge, so records from this same answer also fall under the clear time.
        if (const auto clearAll = integerOf(*object, "clear_all_ts")) {
            deleteFiles(DBKeeper::clearHistoryLessThan(*clearAll));
            platform::NotificationCenter::defaultCenter().postOnMain(kHistoryDeleteNotification);
        }
    }
    deleteFiles(DBKeeper::cleanupDatabase(kCategoryHistory));
    DBKeeper::removeInvalidDatas();
    HistoryService::sharedInstance().process();
    return object;
}

}  // namespace tessaly::sync
