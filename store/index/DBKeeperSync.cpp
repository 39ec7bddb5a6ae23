// Merging a clip received from the service into the local history.
#include "store/history/DBKeeper.h"

#include "core/Hash.h"
#include "core/Notifications.h"
#include "platform/NotificationCenter.h"
#include "store/files/ClipFileManager.h"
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

// The category is not asked for, so the row found may be the history or the favourite one.
std::optional<HistoryModel> firstRowOfHash(const std::string& hash) {
    std::optional<HistoryModel> record;
    DBObject::inDatabase([&](Database& db) {
        auto rows = db.executeQuery("select * from History where file_hash = ? limit 1;", {hash});
        if (rows.next()) record = HistoryModel::getObjectFrom(rows);
    });
    return record;
}

// "text_txt+enc" is flagged, "image_data+zip" is not, and a type without a flag list counts as not
// encrypted.
bool isFlaggedEncrypted(const std::optional<std::string>& type) {
    const auto flags = Utils::externTypeList(type);
    return flags && std::find(flags->begin(), flags->end(), "enc") != flags->end();
}

}  // namespace

void DBKeeper::syncServerHistory(const ServiceClip& clip) {
    const std::string& hash = clip.file_hash;
    if (!isClipHash(hash)) return;

    // Starting from the local row keeps what the service does not send, such as secert, and the
    // old content when the new one cannot be read.
    HistoryModel record = firstRowOfHash(hash).value_or(HistoryModel());
    // A later local use is not moved back: local 200 against the service's 150 stays 200.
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
    // Local 100 against the service's -250 removes the favourite, since 250 is greater than 100.
    // Local -300 against 250 stays as it is, and so does a tie.
    if (magnitude(serviceFavourite) > magnitude(record.favourite().value_or(0))) {
        if (serviceFavourite < 0) {
            record.set_favourite(0);
            deleteClipItem(hash, kCategoryFavourite);
        } else {
            record.set_favourite(serviceFavourite);
        }
    }

    record.set_key_hash(unlessEmpty(clip.key_hash));
    record.set_local_file_ok(record.local_file_ok());
    // The row loaded may have been the favourite one; without this the first save would go to that
    // row.
    record.set_category(kCategoryHistory);

    // Content under a key other than the current one, or flagged encrypted without a key hash, is
    // not taken over. The record then keeps its local content, which is null for a clip not known
    // here, and the check below drops that clip.
    if (record.key_hash()) {
        if (record.key_hash() == VaultPort::currentKeyHash())
            record.set_content(VaultPort::decryptBase64String(clip.content));
    } else if (!isFlaggedEncrypted(record.type())) {
        record.set_content(clip.content);
    }

    if (!record.content()) return;
    if (!VaultPort::isKeyReady() || !ConfigureManager::sharedInstance().isLogined()) return;

    record.save();
    if (record.favourite().value_or(0) > 0) {
        // save looks its row up by hash and category, so changing the category writes the same
        // record to a second row.
        record.set_category(kCategoryFavourite);
        record.save();
    }

    // The content is the whole clip only when it hashes to the clip's own hash; a shortened title
    // or a thumbnail does not.
    if (md5String(*record.content()) == hash) {
        // The file has to be written before addIndex, whose worker reads it by hash and indexes an
        // empty text when it finds none.
        ClipFileManager::sharedInstance().saveString(*record.content(), hash);
        setLocalFileOkWithHash(hash);
        if (record.type().value_or("").starts_with("text")) IndexManager::sharedInstance().addIndex(hash);
        // copy() checks for the file again, so the posted record reflects the file just saved
        // rather than the value set earlier.
        platform::NotificationCenter::defaultCenter().postOnMain(kFileDownloadDoneNotification, record.copy());
    }
    updateHistoryID(record.history_id(), record.file_id().value_or(0), hash);
}

}  // namespace tessaly
