#pragma once

#include "core/Bytes.h"
#include "core/plist/PlistValue.h"
#include "store/db/DatabaseQueue.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

// Small values that should not lie in the settings store in plain form: the plain SQLite
// database datas/KVStore.db with one table "store" (key TEXT UNIQUE, data BLOB), every value
// encrypted with the installation's 32-byte store key (the vault's buffer format: a fresh
// 24-byte stream header, then one final message, n + 41 bytes). A damaged database file is
// replaced by an empty one when the store opens. Every call is safe from any thread: statements
// run one at a time on the store's database queue, encryption on the calling thread.
class EncryptStore {
public:
    // The process's store on datas/KVStore.db with the installation's store key, opened on
    // first use (thread-safe).
    static EncryptStore& sharedInstance();
    // Replaces the process's store (tests). The earlier one stays alive until exit.
    static void install(std::unique_ptr<EncryptStore> store);

    // Opens the store on `path`. Without a usable key or database, reads answer nullopt and
    // writes do nothing ("encrypt db error" is logged when the database cannot be opened).
    EncryptStore(std::string path, std::optional<Bytes> key);
    ~EncryptStore();  // wipes the key
    EncryptStore(const EncryptStore&) = delete;
    EncryptStore& operator=(const EncryptStore&) = delete;

    // Keyed archives of objects in the process's store. An object that cannot be archived
    // changes nothing.
    static void setObject(const PlistValue& object, std::string_view key);
    // nullopt when the key is empty or absent, or its value does not decrypt or unarchive.
    static std::optional<PlistValue> getObject(std::string_view key);
    static void removeKey(std::string_view key);

    // Stores the bytes encrypted; empty or missing bytes delete the key; an empty key does nothing.
    void setKey(std::string_view key, const std::optional<Bytes>& data);
    // The decrypted bytes; nullopt when absent, NULL, or not a value sealed with the store key.
    std::optional<Bytes> getKey(std::string_view key);
    void delKey(std::string_view key);

    std::optional<Bytes> encrypt(const std::optional<Bytes>& plain) const;
    std::optional<Bytes> decrypt(const std::optional<Bytes>& sealed) const;

    bool isOpen() const { return dbq_ != nullptr; }
    // Whether a read tells what is stored: false without the store key or the database, when an
    // absent value means "unknown", not "never written".
    bool canRead() const { return dbq_ != nullptr && key_.has_value(); }

private:
    void open(const std::string& path);
    bool inDatabase(const DatabaseQueue::Block& block);

    std::unique_ptr<DatabaseQueue> dbq_;
    std::optional<Bytes> key_;
};

}  // namespace tessaly
