#pragma once

#include "store/db/DBObject.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace tessaly {

class Database;
class ResultSet;

inline constexpr const char* kCategoryHistory = "history";
inline constexpr const char* kCategoryFavourite = "favourite";

// The clip record: one row of History, identified by (file_hash, category).
//
// Type strings: kind "_" subtype, then flags each after "+" ("zip": a zip copy exists; "enc":
// the content travels encrypted), e.g. "text_txt+enc", "image_data+zip+enc", "file_pdf+zip+enc".
// Favourite value: 0 never a favourite; +t made a favourite at Unix time t; -t removed at t.
// Every field may be null (nullopt).
class HistoryModel : public DBObject {
public:
    // A new record: type "text_txt", file_id 999, file_ready 0, local_file_ok 0, file_size 0.0,
    // secert 0, category "history", favourite 0, device_name the host's name.
    HistoryModel();

    // Display text: a text's title, an image's base64 JPEG thumbnail, a file's name.
    const std::optional<std::string>& content() const { return content_; }
    void set_content(std::optional<std::string> v) { content_ = std::move(v); }
    // Unix seconds of the last capture or use, whole: what service messages, merges and sync
    // send and compare. Setting the second the record already holds keeps its fraction, so a
    // peer's whole-second time never reorders clips copied within that second.
    std::optional<std::int64_t> timestamp() const;
    void set_timestamp(std::optional<std::int64_t> v);
    // The same time with its fraction, as stored: newest first is the order of copying.
    const std::optional<double>& exactTimestamp() const { return timestamp_; }
    void set_exact_timestamp(std::optional<double> v) { timestamp_ = v; }
    // "" when null.
    std::string device_name() const { return device_name_.value_or(""); }
    void set_device_name(std::optional<std::string> v) { device_name_ = std::move(v); }
    const std::optional<std::string>& file_hash() const { return file_hash_; }
    void set_file_hash(std::optional<std::string> v) { file_hash_ = std::move(v); }
    const std::optional<std::string>& type() const { return type_; }
    void set_type(std::optional<std::string> v) { type_ = std::move(v); }
    // The service's id of the clip; null while it is not on the service.
    const std::optional<std::string>& history_id() const { return history_id_; }
    void set_history_id(std::optional<std::string> v) { history_id_ = std::move(v); }
    const std::optional<std::int64_t>& file_id() const { return file_id_; }
    void set_file_id(std::optional<std::int64_t> v) { file_id_ = v; }
    const std::optional<std::int64_t>& file_ready() const { return file_ready_; }
    void set_file_ready(std::optional<std::int64_t> v) { file_ready_ = v; }
    // Push mark: Unix time (with fraction) of the last local change not yet pushed; 0 or null when none.
    const std::optional<double>& change_timestamp() const { return change_timestamp_; }
    void set_change_timestamp(std::optional<double> v) { change_timestamp_ = v; }
    // Recomputed on every read: 1 when the content file exists in files/, else 0.
    std::int64_t local_file_ok() const;
    void set_local_file_ok(std::optional<std::int64_t> v) { local_file_ok_ = v; }
    const std::optional<double>& file_size() const { return file_size_; }
    void set_file_size(std::optional<double> v) { file_size_ = v; }
    const std::optional<std::string>& file_name() const { return file_name_; }
    void set_file_name(std::optional<std::string> v) { file_name_ = std::move(v); }
    // 1 when the clip is private.
    const std::optional<std::int64_t>& secert() const { return secert_; }
    void set_secert(std::optional<std::int64_t> v) { secert_ = v; }
    const std::optional<std::string>& category() const { return category_; }
    void set_category(std::optional<std::string> v) { category_ = std::move(v); }
    const std::optional<std::int64_t>& favourite() const { return favourite_; }
    void set_favourite(std::optional<std::int64_t> v) { favourite_ = v; }
    // Hash of the vault key under which the content travels encrypted; null when it does not.
    const std::optional<std::string>& key_hash() const { return key_hash_; }
    void set_key_hash(std::optional<std::string> v) { key_hash_ = std::move(v); }

    // Each runs one synchronous block on the clip database queue; callable from any thread but
    // never from inside a database block.
    void save() override;  // updates the row (keeping change_timestamp, secert) or inserts it
    // The same, inside a database block the caller holds (one of many writes of a transaction).
    void saveInBlock(Database& db);
    void fetch() override;  // loads the row when it exists, else leaves the record alone
    void del() override;
    bool isExist() override;
    // Sets secert in every row of the hash; the record's own field is left alone.
    void signSecert(bool secret);
    // Sets the push mark to now, in the record and its row.
    void increase_change_count();
    // Clears the row's push mark when it still equals the record's (whole seconds).
    void return_to_zero_change_count();

    // Name of the encrypted file in encrypts/: md5(file_hash + "+" + key hash); null without a key hash.
    std::optional<std::string> encryptFileName() const;
    std::optional<std::string> encryptFileNameWithKeyHash(const std::optional<std::string>& keyHash) const;

    // For a preview: the file URL of the clip's preview link (made on demand in previews/), null
    // when no link can be made; and its title, the file name. The URL is defined with the content
    // files (store/files/HistoryPreviewItem.cpp).
    std::optional<std::string> previewItemURL() const;
    const std::optional<std::string>& previewItemTitle() const { return file_name_; }

    // A copy whose fields are what the getters answer (local_file_ok recomputed, device_name "" for null).
    HistoryModel copy() const;

    // A record filled from the current row of a History query.
    static HistoryModel getObjectFrom(const ResultSet& row);

    // The service protocol's dictionary form: the mapped fields under their own names
    // (content, timestamp, device_name, file_hash, type, history_id, file_id, file_ready,
    // file_name, favourite, key_hash); null fields are left out. Reading starts from a new
    // record and takes only the mapped keys present; strings and numbers are converted into
    // each other where a field needs the other kind.
    nlohmann::json toDictionary() const;
    static HistoryModel fromDictionary(const nlohmann::json& dictionary);

private:
    struct Blank {};
    explicit HistoryModel(Blank) {}  // every field null: for rows, which fill them all
    void loadRow(const ResultSet& row, bool keepChangeMark);

    std::optional<std::string> content_;
    std::optional<double> timestamp_;
    std::optional<std::string> device_name_;
    std::optional<std::string> file_hash_;
    std::optional<std::string> type_;
    std::optional<std::string> history_id_;
    std::optional<std::int64_t> file_id_;
    std::optional<std::int64_t> file_ready_;
    std::optional<double> change_timestamp_;
    std::optional<std::int64_t> local_file_ok_;
    std::optional<double> file_size_;
    std::optional<std::string> file_name_;
    std::optional<std::int64_t> secert_;
    std::optional<std::string> category_;
    std::optional<std::int64_t> favourite_;
    std::optional<std::string> key_hash_;
};

}  // namespace tessaly
