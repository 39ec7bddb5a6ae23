/*
 * Copies the clip rows that can still be read from a damaged database into a restored copy and
 * counts the rows added and the reads that failed. Scans of the table and its indexes first gather
 * row ids; then each id in their span is read by itself, so one bad page costs few rows. Inserts
 * ignore conflicts, so a row the restored copy already holds wins. They share one transaction,
 * which is committed even when the loop stops early.
 */
#include "store/db/HistorySalvage.h"

#include "store/db/Database.h"
#include "store/db/FullTextExtension.h"

#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>

namespace tessaly {
namespace {

// A failed read (a page that does not decrypt) leaves the codec's error set for the whole
// connection, so every failure is followed by a new connection; their number is bounded so
// that a damaged root page cannot make the salvage run for ever.
constexpr std::size_t kMaximumReopens = 200;

struct ConnectionCloser {
    void operator()(sqlite3* handle) const { sqlite3_close_v2(handle); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// A connection comes back even when the key does not fit, since that shows at the first read;
// salvageRows therefore probes the restored copy for its History table.
Connection openKeyed(const std::string& path, const Bytes& passphrase, int flags) {
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(path.c_str(), &handle, flags, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(handle);
        return nullptr;
    }
    Connection connection(handle);
    Database(handle).setKey(passphrase);
    return connection;
}

// Owns the connection to the damaged file, opened read-only, and replaces it on request. The
// passphrase is held by reference and must outlive the reader. A handle taken before reopen is
// stale afterwards.
class DamagedReader {
public:
    DamagedReader(std::string path, const Bytes& passphrase) : path_(std::move(path)), passphrase_(passphrase) {
        reopen();
    }

    sqlite3* handle() const { return connection_.get(); }
    // The constructor's open counts as the first of the 200, which leaves 199 replacements for the
    // scans and the copy loop together. reopen does not test the limit, so callers ask here first.
    bool canReopen() const { return reopens_ < kMaximumReopens; }
    void reopen() {
        ++reopens_;
        connection_ = openKeyed(path_, passphrase_, SQLITE_OPEN_READONLY);
    }

    // Row ids of one scan, read until it ends or fails.
    void collectRowIds(const std::string& sql, std::set<std::int64_t>& rowIds) {
        if (!connection_) return;
        sqlite3_stmt* statement = nullptr;
        int rc = sqlite3_prepare_v2(handle(), sql.c_str(), -1, &statement, nullptr);
        if (rc != SQLITE_OK) {
            // Not even the schema reads: nothing can be salvaged.
            connection_.reset();
            // With the connection gone, later scans return at once and the copy loop stops at its
            // first test.
            return;
        }
        while (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
            // The set drops ids that several scans report and keeps them sorted, which gives the
            // copy loop its lowest and highest id.
            rowIds.insert(sqlite3_column_int64(statement, 0));
            // The loop condition steps again only on SQLITE_OK, so a row is turned back into that;
            // the end or an error stays in rc for the test below.
            rc = SQLITE_OK;
        }
        sqlite3_finalize(statement);
        if (rc != SQLITE_DONE && canReopen()) reopen();
    }

private:
    std::string path_;
    const Bytes& passphrase_;
    Connection connection_;
    std::size_t reopens_ = 0;
};

// The handle stays null when the SQL cannot be prepared, so users test it. Being scoped to copyRow
// and hashOfRow, statements are finalized before the caller reopens the connection they belong to.
struct Statement {
    explicit Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &handle, nullptr); }
    ~Statement() { sqlite3_finalize(handle); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* handle = nullptr;
};

// Row says that the source row was read, not that it was stored: a conflict or a failed insert
// also gives Row, with `inserted` left at or set to 0. NoRow is an id without a row.
enum class Copied { Row, NoRow, Unreadable };

// Copies the row `rowId` of `from`'s table into `to` with "insert or ignore"; `readSql` selects
// the row's columns, `insertSql` has one parameter per column.
Copied copyRow(sqlite3* from, sqlite3* to, const char* readSql, const char* insertSql, SqlValue key, int* inserted) {
    Statement read(from, readSql);
    if (!read.handle) return Copied::Unreadable;
    // An integer key serves the lookup by rowid, a text key the one by hash.
    if (const auto* id = std::get_if<std::int64_t>(&key.storage())) sqlite3_bind_int64(read.handle, 1, *id);
    if (const auto* text = std::get_if<std::string>(&key.storage())) {
        sqlite3_bind_text(read.handle, 1, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    }
    const int rc = sqlite3_step(read.handle);
    if (rc == SQLITE_DONE) return Copied::NoRow;
    if (rc != SQLITE_ROW) return Copied::Unreadable;
    Statement insert(to, insertSql);
    if (!insert.handle) return Copied::Row;
    for (int column = 0; column < sqlite3_column_count(read.handle); ++column) {
        // Copies the value with its SQLite type, NULL included. Column 0 goes to parameter 1 and
        // so on, so the read and insert statements must list their columns in the same order.
        sqlite3_bind_value(insert.handle, column + 1, sqlite3_column_value(read.handle, column));
    }
    // An ignored conflict finishes normally with 0 changes. Rows written by triggers are not in
    // this number, so they do not inflate the count.
    if (sqlite3_step(insert.handle) == SQLITE_DONE && inserted) *inserted = sqlite3_changes(to);
    return Copied::Row;
}

// The same sixteen columns in the same order as in kInsertHistoryRow; a column added to one must
// be added to the other, with one more parameter. The rowid is not copied.
constexpr const char* kReadHistoryRow =
    "select content, timeStamp, deviceName, file_hash, type, history_id, file_id, file_ready, file_name, "
    "change_timestamp, local_file_ok, file_size, secert, category, favourite, key_hash from History where rowid = ?";
constexpr const char* kInsertHistoryRow =
    "insert or ignore into History (content, timeStamp, deviceName, file_hash, type, history_id, file_id, "
    "file_ready, file_name, change_timestamp, local_file_ok, file_size, secert, category, favourite, key_hash) "
    "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kReadSearchRow = "select hash, txt from search where hash = ?";
constexpr const char* kInsertSearchRow = "insert or ignore into search (hash, txt) values (?, ?)";

// A NULL hash, a missing row and a failed read all give nullopt, and the clip then gets no
// full-text row.
std::optional<std::string> hashOfRow(sqlite3* db, std::int64_t rowId) {
    Statement read(db, "select file_hash from History where rowid = ?");
    if (!read.handle) return std::nullopt;
    sqlite3_bind_int64(read.handle, 1, rowId);
    if (sqlite3_step(read.handle) != SQLITE_ROW) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(read.handle, 0));
    return text ? std::optional<std::string>(text) : std::nullopt;
}

SalvageCount salvageRows(const std::string& damagedPath, const std::string& restoredPath, const Bytes& passphrase) {
    SalvageCount count;
    Connection restored = openKeyed(restoredPath, passphrase, SQLITE_OPEN_READWRITE);
    if (!restored || !Database(restored.get()).tableExists("History")) {
        spdlog::error("salvage: the restored copy cannot be opened");
        return count;
    }
    registerFullTextWithConnection(restored.get());  // the full-text triggers need the tokenizer
    DamagedReader damaged(damagedPath, passphrase);

    // Row ids from the table from both ends and from each index, each scan read until it fails;
    // then every id between the lowest and the highest one seen is tried.
    std::set<std::int64_t> rowIds;
    damaged.collectRowIds("select rowid from History order by rowid", rowIds);
    damaged.collectRowIds("select rowid from History order by rowid desc", rowIds);
    for (const char* index : {"History_file_hash_category", "idx_file_hash", "idx_timestamp_desc"}) {
        damaged.collectRowIds(std::string("select rowid from History indexed by ") + index, rowIds);
    }
    if (rowIds.empty()) return count;

    // One transaction spares a commit per row and makes the result all or nothing.
    sqlite3_exec(restored.get(), "BEGIN", nullptr, nullptr, nullptr);
    // Ids 3 and 7 lead to attempts at 3, 4, 5, 6 and 7, so a row that no scan reached still gets
    // its chance. The work grows with the span, not with the number of ids found.
    for (std::int64_t rowId = *rowIds.begin(); rowId <= *rowIds.rbegin(); ++rowId) {
        if (!damaged.handle()) break;
        int inserted = 0;
        const Copied copied =
            copyRow(damaged.handle(), restored.get(), kReadHistoryRow, kInsertHistoryRow, rowId, &inserted);
        if (copied == Copied::Unreadable) {
            ++count.unreadable;
            // Once the reopens are used up, the ids that remain are neither tried nor counted as
            // unreadable; what was copied so far is still committed.
            if (!damaged.canReopen()) break;
            damaged.reopen();
            continue;
        }
        if (copied == Copied::NoRow || inserted == 0) continue;
        ++count.salvaged;
        // Its full-text row, when that can still be read; a failure leaves the clip unindexed.
        if (const auto hash = hashOfRow(damaged.handle(), rowId)) {
            // A failure here is not added to `unreadable`, because the clip itself was saved, but
            // the connection still needs replacing before the next row.
            if (copyRow(damaged.handle(), restored.get(), kReadSearchRow, kInsertSearchRow, *hash, nullptr) ==
                    Copied::Unreadable &&
                damaged.canReopen()) {
                damaged.reopen();
            }
        }
    }
    if (sqlite3_exec(restored.get(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        spdlog::error("salvage: the restored copy could not be written: {}", sqlite3_errmsg(restored.get()));
        // Rows that were not committed are rolled back when the connection closes, so none may be
        // reported as salvaged.
        count.salvaged = 0;
    }
    return count;
}

}  // namespace

SalvageCount salvageHistory(const std::string& damagedPath, const std::string& restoredPath, const Bytes& passphrase) {
    // The steady clock keeps the duration right when the system time is changed during the run.
    const auto started = std::chrono::steady_clock::now();
    const SalvageCount count = salvageRows(damagedPath, restoredPath, passphrase);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    spdlog::error("salvaged {} clip rows from the damaged database, {} could not be read ({} ms)", count.salvaged,
                  count.unreadable, took.count());
    return count;
}

}  // namespace tessaly
