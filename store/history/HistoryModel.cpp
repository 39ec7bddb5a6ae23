#include "store/history/HistoryModel.h"

#include "core/ClipText.h"
#include "core/DeviceInfo.h"
#include "core/Hash.h"
#include "store/paths/PathHelper.h"

#include <spdlog/spdlog.h>

#include <cmath>
#include <filesystem>

namespace tessaly {

HistoryModel::HistoryModel()
    : device_name_(deviceName()),
      type_("text_txt"),
      file_id_(999),
      file_ready_(0),
      local_file_ok_(0),
      file_size_(0.0),
      secert_(0),
      category_(kCategoryHistory),
      favourite_(0) {}

// The stored local_file_ok_ is not consulted here. The hash is checked before a path is built from
// it, and the error_code overload of exists turns a file system error into 0 instead of an
// exception.
std::int64_t HistoryModel::local_file_ok() const {
    if (!file_hash_ || !isClipHash(*file_hash_)) return 0;
    const auto path = PathHelper::getBaseFilePath(*file_hash_);
    std::error_code ignored;
    return path && std::filesystem::exists(*path, ignored) ? 1 : 0;
}

std::optional<std::int64_t> HistoryModel::timestamp() const {
    if (!timestamp_) return std::nullopt;
    return static_cast<std::int64_t>(std::floor(*timestamp_));
}

void HistoryModel::set_timestamp(std::optional<std::int64_t> v) {
    if (v && v == timestamp()) return;
    timestamp_ = v ? std::optional<double>(static_cast<double>(*v)) : std::nullopt;
}

void HistoryModel::save() {
    inDatabase([this](Database& db) { saveInBlock(db); });
}

void HistoryModel::saveInBlock(Database& db) {
    const auto rows =
        db.intForQuery("select count(*) from History where file_hash = ? and category = ?", {file_hash_, category_});
    if (rows.value_or(0) > 0) {
        db.executeUpdate(
            "update History set content = ?, timeStamp = ?, deviceName = ?, file_hash = ?, type = ?, history_id = "
            "?, file_id = ?, file_ready = ?, file_name = ?, local_file_ok= ?, file_size = ?, favourite = ?, "
            "key_hash = ? where file_hash = ? and category = ?;",
            {content_, timestamp_, device_name(), file_hash_, type_, history_id_, file_id_, file_ready_, file_name_,
             local_file_ok(), file_size_, favourite_, key_hash_, file_hash_, category_});
        return;
    }
    // REPLACE stores a column's default for a null bound to a NOT NULL column that has one.
    const bool inserted = db.executeUpdate(
        "replace into History (content, timeStamp, deviceName, file_hash, type, history_id, file_id, file_ready, "
        "file_name, change_timestamp, local_file_ok, file_size, secert, category, favourite, key_hash) values "
        "(?,?,?,?,?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
        {content_, timestamp_, device_name(), file_hash_, type_, history_id_, file_id_, file_ready_, file_name_,
         change_timestamp_, local_file_ok(), file_size_, secert_, category_, favourite_, key_hash_});
    if (!inserted) spdlog::error("error");
}

void HistoryModel::loadRow(const ResultSet& row, bool keepChangeMark) {
    content_ = row.stringForColumn("content");
    timestamp_ = row.doubleForColumn("timeStamp");
    device_name_ = row.stringForColumn("deviceName");
    type_ = row.stringForColumn("type");
    history_id_ = row.stringForColumn("history_id");
    file_id_ = row.intForColumn("file_id");
    file_hash_ = row.stringForColumn("file_hash");
    file_ready_ = row.intForColumn("file_ready");
    file_name_ = row.stringForColumn("file_name");
    // Read as a 64-bit integer: the mark is a Unix time and outgrows 32 bits in 2038.
    if (keepChangeMark && change_timestamp_) {
        change_timestamp_ = std::trunc(*change_timestamp_);
    } else {
        change_timestamp_ = static_cast<double>(row.int64ForColumn("change_timestamp"));
    }
    local_file_ok_ = row.intForColumn("local_file_ok");
    file_size_ = row.doubleForColumn("file_size");
    secert_ = row.boolForColumn("secert") ? 1 : 0;
    category_ = row.stringForColumn("category");
    favourite_ = row.int64ForColumn("favourite");
    key_hash_ = row.stringForColumn("key_hash");
}

HistoryModel HistoryModel::getObjectFrom(const ResultSet& row) {
    // Starting blank skips the defaults of a new record, such as looking up the host's name, which
    // loadRow would overwrite anyway.
    HistoryModel record{Blank{}};
    record.loadRow(row, false);
    return record;
}

bool HistoryModel::isExist() {
    bool exists = false;
    inDatabase([&](Database& db) {
        exists =
            db.intForQuery("select count(*) from History where file_hash = ? and category = ?", {file_hash_, category_})
                .value_or(0) > 0;
    });
    return exists;
}

void HistoryModel::fetch() {
    // isExist opens and finishes its own database block, so it has to run before the next block,
    // not inside it. The row may vanish between the two; rows.next() is then false and the record
    // stays as it was.
    if (!isExist()) return;
    inDatabase([this](Database& db) {
        ResultSet rows = db.executeQuery("select * from History where file_hash = ? and category = ? limit 1",
                                         {file_hash_, category_});
        if (rows.next()) loadRow(rows, true);
    });
}

void HistoryModel::del() {
    inDatabase([this](Database& db) {
        db.executeUpdate("delete from History where file_hash = ? and category = ?", {file_hash_, category_});
    });
}

void HistoryModel::signSecert(bool secret) {
    inDatabase([&](Database& db) {
        db.executeUpdate("update History set secert = ? where file_hash = ?", {secret ? 1 : 0, file_hash_});
    });
}

void HistoryModel::increase_change_count() {
    change_timestamp_ = numberUnixTimeStamp();
    inDatabase([this](Database& db) {
        db.executeUpdate("update History set change_timestamp = ? where file_hash = ? and category = ?",
                         {change_timestamp_, file_hash_, category_});
    });
}

void HistoryModel::return_to_zero_change_count() {
    if (!change_timestamp_) return;
    const auto mark = static_cast<std::int64_t>(std::trunc(*change_timestamp_));
    inDatabase([&](Database& db) {
        const auto stored = db.intForQuery("select change_timestamp from History where file_hash = ? and category = ?",
                                           {file_hash_, category_});
        // A change made since the record took its mark has put a later one in the row. With
        // 1700000000.75 in the record, mark is 1700000000; a row reading 1700000005 stays marked,
        // so the newer change still counts as not pushed. Comparison and update share one block to
        // keep other blocks from coming between them.
        if (!stored || *stored != mark) return;
        db.executeUpdate("update History set change_timestamp = 0 where file_hash = ? and category = ?",
                         {file_hash_, category_});
    });
}

std::optional<std::string> HistoryModel::encryptFileNameWithKeyHash(const std::optional<std::string>& keyHash) const {
    if (!keyHash) return std::nullopt;
    // The key hash is part of the name, so the same clip encrypted under two keys gets two file
    // names. With file_hash "ab" and key hash "cd" the digest is taken of "ab+cd".
    return md5String(file_hash_.value_or("") + "+" + *keyHash);
}

std::optional<std::string> HistoryModel::encryptFileName() const { return encryptFileNameWithKeyHash(key_hash_); }

HistoryModel HistoryModel::copy() const {
    HistoryModel copied = *this;
    // These are the two getters that answer something other than the bare field. A getter that
    // starts computing its answer needs a line here as well.
    copied.device_name_ = device_name();
    copied.local_file_ok_ = local_file_ok();
    return copied;
}

}  // namespace tessaly
