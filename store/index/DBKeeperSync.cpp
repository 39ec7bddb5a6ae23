// Merging a clip received from the service into the local history.
#include "store/history/DBKeeper.h"

#include "core/Hash.h"
#include "core/Notifications.h"
#include "platform/NotificationCenter.h"
#include "store/files/ClipFileManager.h"
#include "store/history/DBKeeperRows.h"
#include "store/index/IndexManager.h"
#include "store/settings/ConfigureManager.h"
#include "store/settings/Utils.h"
#include "store/settings/VaultPort.h"

#include <algorithm>

namespace tessaly {
namespace {

// Proto3 cannot tell an empty text from none; the record keeps none.
std::optional<std::string> unlessEmpty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// Negating in unsigned arithmetic keeps the lowest 64-bit value defined, where -value would
// overflow. -250 gives 250.
std::uint64_t magnitude(std::int64_t value) {
    return value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

// "text_txt+enc" is flagged, "image_data+zip" is not, and a type without a flag list counts as not
// encrypted.
bool isFlaggedEncrypted(const std::optional<std::string>& type) {
    const auto flags = Utils::externTypeList(type);
    return flags && std::find(flags->begin(), flags->end(), "enc") != flags->end();
}

}  // namespace

void DBKeeper::syncServerHistory(const ServiceClip& clip) { syncServerHistories({clip}); }

void DBKeeper::syncServerHistories(const std::vector<ServiceClip>& clips) {
    // Content-file locks before the database's turn, in one order, as every other writer of a
    // hash's files and rows takes them.
    std::vector<std::string> hashes;
    for (const auto& clip : clips)
        if (isClipHash(clip.file_hash)) hashes.push_back(clip.file_hash);
    const ContentFileLocks locks(hashes);
    const bool gateOpen = VaultPort::isKeyReady() && ConfigureManager::sharedInstance().isLogined();

    std::vector<HistoryModel> texts;  // the clips whose content is their whole text
    DBObject::inDatabase([&](Database& db) {
        db.executeStatements("begin");
        for (const auto& clip : clips) {
            const std::string& hash = clip.file_hash;
            if (!isClipHash(hash)) continue;
            auto row = history_rows::first(db, "select * from History where file_hash = ? limit 1;", {hash});
            HistoryModel record = row ? std::move(*row) : HistoryModel();
            record.set_timestamp(std::max(clip.timestamp, record.timestamp().value_or(0)));
            record.set_device_name(clip.device_name);
            record.set_type(clip.type);
            record.set_file_hash(hash);
            record.set_history_id(unlessEmpty(clip.online_id));
            record.set_file_name(unlessEmpty(clip.file_name));
            record.set_file_size(static_cast<double>(clip.file_size));
            record.set_file_ready(clip.file_ready);

            // The later action wins: the favourite value's magnitude is the time of its last change.
            const std::int64_t serviceFavourite = clip.favourite;
            if (magnitude(serviceFavourite) > magnitude(record.favourite().value_or(0))) {
                if (serviceFavourite < 0) {
                    record.set_favourite(0);
                    db.executeUpdate("delete from History where file_hash is ? and category is ?;",
                                     {hash, kCategoryFavourite});
                } else {
                    record.set_favourite(serviceFavourite);
                }
            }

            record.set_key_hash(unlessEmpty(clip.key_hash));
            record.set_local_file_ok(record.local_file_ok());
            record.set_category(kCategoryHistory);

            if (record.key_hash()) {
                if (record.key_hash() == VaultPort::currentKeyHash())
                    record.set_content(VaultPort::decryptBase64String(clip.content));
            } else if (!isFlaggedEncrypted(record.type())) {
                record.set_content(clip.content);
            }

            if (!record.content() || !gateOpen) continue;

            record.saveInBlock(db);
            if (record.favourite().value_or(0) > 0) {
                record.set_category(kCategoryFavourite);
                record.saveInBlock(db);
            }

            if (md5String(*record.content()) == hash) {
                ClipFileManager::sharedInstance().saveString(*record.content(), hash);
                db.executeUpdate("update History set local_file_ok = ? where file_hash = ?;", {1, hash});
                texts.push_back(record.copy());
            }
            db.executeUpdate("update History set history_id = ?, file_id = ? where file_hash is ?;",
                             {record.history_id(), record.file_id().value_or(0), hash});
        }
        db.executeStatements("commit");
    });
    for (auto& record : texts) {
        const std::string hash = *record.file_hash();
        if (record.type().value_or("").starts_with("text")) IndexManager::sharedInstance().addIndex(hash);
        platform::NotificationCenter::defaultCenter().postOnMain(kFileDownloadDoneNotification, std::move(record));
    }
}

}  // namespace tessaly
