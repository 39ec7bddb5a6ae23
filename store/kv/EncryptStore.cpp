/*
 * Keeps a key/value table whose values are sealed before they reach SQLite, while the key column
 * stays readable. A write goes from setObject through archive, setKey and encrypt to the database
 * queue; a read comes back through getKey, decrypt and unarchive. Two members decide what works:
 * dbq_ is null when opening failed, and key_ is empty without a usable store key. Both are settled
 * in the constructor, so later calls read them without a lock. The static object calls act on the
 * process's shared store, the others on their own instance.
 */
#include "store/kv/EncryptStore.h"

#include "core/Replaceable.h"
#include "core/plist/KeyedArchive.h"
#include "platform/InstallSecrets.h"
#include "store/db/IntegrityVerdict.h"
#include "store/paths/PathHelper.h"
#include "vault/crypto/BufferCrypt.h"
#include "vault/crypto/vault_crypto.h"

#include <openssl/crypto.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <stdexcept>

namespace tessaly {
namespace {

constexpr const char* kStoreFileName = "KVStore.db";

std::optional<Bytes> provisionedStoreKey(const std::string& path) {
    // The values of an existing store are sealed with the key it was made with: a keyring that is
    // locked or answers late must not get a new one made, which would win from then on.
    std::error_code error;
    // On failure file_size returns the largest value, not 0, so the error test is what makes a
    // missing file count as no store. A missing or 0-byte file leads to Create, one of 8192 bytes
    // to Refuse.
    const bool storeExists = std::filesystem::file_size(path, error) > 0 && !error;
    using IfMissing = platform::InstallSecrets::IfMissing;
    try {
        return platform::InstallSecrets::storeKey(storeExists ? IfMissing::Refuse : IfMissing::Create);
    } catch (const std::exception&) {
        // The message may name the key file, never the key; the store then keeps nothing.
        spdlog::error("encrypt db error: the store key is not available");
        return std::nullopt;
    }
}

std::unique_ptr<EncryptStore> makeSharedStore() {
    // value() cannot throw here: the constant name is a single path component, which is all
    // getDataFilePath asks for.
    const std::string path = PathHelper::getDataFilePath(kStoreFileName).value();
    return std::make_unique<EncryptStore>(path, provisionedStoreKey(path));
}

Replaceable<EncryptStore>& sharedSlot() {
    static Replaceable<EncryptStore> slot(makeSharedStore);
    return slot;
}

// The side files go with the main file, because SQLite would otherwise try to apply a leftover
// journal or write-ahead log to the new database of the same name. The queue must be closed first.
void removeDatabaseFiles(const std::string& path) {
    std::error_code ignored;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::filesystem::remove(path + suffix, ignored);
}

}  // namespace

EncryptStore& EncryptStore::sharedInstance() { return sharedSlot().get(); }

void EncryptStore::install(std::unique_ptr<EncryptStore> store) { sharedSlot().install(std::move(store)); }

EncryptStore::EncryptStore(std::string path, std::optional<Bytes> key) : key_(std::move(key)) {
    // encrypt and decrypt hand over only a pointer to the key, so this check is what guarantees
    // that CE_KEY_BYTES bytes lie behind it. A refused key is wiped before reset, which frees the
    // memory without clearing it.
    if (key_ && key_->size() != CE_KEY_BYTES) {
        spdlog::error("encrypt db error: the store key has the wrong size");
        OPENSSL_cleanse(key_->data(), key_->size());
        key_.reset();
    }
    open(path);
}

EncryptStore::~EncryptStore() {
    // A plain memset just before the memory is freed may be optimized away; OPENSSL_cleanse is
    // not.
    if (key_) OPENSSL_cleanse(key_->data(), key_->size());
}

void EncryptStore::open(const std::string& path) {
    dbq_ = DatabaseQueue::open(path);
    if (!dbq_) {
        spdlog::error("encrypt db error");
        return;
    }
    // Stays Unavailable if the block never runs, so a check that did not take place can never lead
    // to deleting the file.
    IntegrityVerdict verdict = IntegrityVerdict::Unavailable;
    dbq_->inDatabase([&](Database& db) { verdict = checkIntegrity(db, probeKey(db)); });
    if (verdict == IntegrityVerdict::Unavailable) {
        // Busy, locked, unreadable: not damage. The file stays, and this run keeps nothing in it.
        spdlog::error("encrypt db error: the store cannot be read now; it is left as it is");
        dbq_->close();
        dbq_.reset();
        return;
    }
    if (verdict == IntegrityVerdict::Damaged) {
        spdlog::warn("key/value store damaged; starting with an empty one");
        dbq_->close();
        dbq_.reset();
        removeDatabaseFiles(path);
        dbq_ = DatabaseQueue::open(path);
        if (!dbq_) {
            spdlog::error("encrypt db error");
            return;
        }
    }
    dbq_->inDatabase([](Database& db) {
        db.executeUpdate("CREATE TABLE IF NOT EXISTS store(key TEXT NOT NULL UNIQUE, data BLOB DEFAULT NULL);");
        db.executeUpdate("CREATE INDEX IF NOT EXISTS index_key ON store(key);");
    });
}

// With no open database this answers false without running the block, so callers must give their
// results a usable value beforehand, as getKey does with its empty optional.
bool EncryptStore::inDatabase(const DatabaseQueue::Block& block) { return dbq_ && dbq_->inDatabase(block); }

void EncryptStore::setObject(const PlistValue& object, std::string_view key) {
    auto archived = archive(object);
    if (!archived) return;
    sharedInstance().setKey(key, *archived);
}

std::optional<PlistValue> EncryptStore::getObject(std::string_view key) {
    if (key.empty()) return std::nullopt;
    const auto plain = sharedInstance().getKey(key);
    if (!plain) return std::nullopt;
    return unarchive(*plain);
}

void EncryptStore::removeKey(std::string_view key) { sharedInstance().delKey(key); }

void EncryptStore::setKey(std::string_view key, const std::optional<Bytes>& data) {
    if (key.empty() || !key_) return;
    if (!data || data->empty()) {
        delKey(key);
        return;
    }
    const auto sealed = encrypt(data);
    inDatabase([&](Database& db) {
        // The UNIQUE constraint on key makes this an upsert: an existing row is replaced, so a key
        // has one row at most.
        db.executeUpdate("replace into store (key, data) values(?, ?)", {key, SqlValue(sealed)});
    });
}

std::optional<Bytes> EncryptStore::getKey(std::string_view key) {
    if (key.empty()) return std::nullopt;
    std::optional<Bytes> sealed;
    inDatabase([&](Database& db) {
        auto rows = db.executeQuery("select data from store where key = ?", {key});
        // The bytes are copied out while the result set is open; decryption waits until the block
        // has ended, so it does not hold up other statements.
        if (rows.next()) sealed = rows.dataForColumn("data");
    });
    return decrypt(sealed);
}

void EncryptStore::delKey(std::string_view key) {
    if (key.empty()) return;
    inDatabase([&](Database& db) { db.executeUpdate("delete from store where key = ?", {key}); });
}

std::optional<Bytes> EncryptStore::encrypt(const std::optional<Bytes>& plain) const {
    if (!plain || !key_) return std::nullopt;
    return runCryptBuffer(ce_encrypt_data, *plain, key_->data());
}

std::optional<Bytes> EncryptStore::decrypt(const std::optional<Bytes>& sealed) const {
    if (!sealed || !key_) return std::nullopt;
    return runCryptBuffer(ce_decrypt_data, *sealed, key_->data());
}

}  // namespace tessaly
