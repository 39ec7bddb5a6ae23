/*
 * Recovers clip rows from a damaged database by reading its pages directly, without opening it
 * through SQLite, and writes them into a restored copy in one transaction. The first pass over the
 * pages inserts History rows and notes which pages hold search rows; the second inserts the search
 * rows of clips found in the first. Clips still missing from the search table are then filled in
 * from their content files. Records are recognized by their shape alone, so the record tests and
 * column positions here must match the stored tables.
 */
#include "store/db/HistorySalvage.h"

#include "core/Utf8.h"
#include "store/db/CipherPages.h"
#include "store/db/Database.h"
#include "store/db/FullTextExtension.h"
#include "store/db/LeafRecords.h"
#include "store/paths/PathHelper.h"

#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

namespace tessaly {
namespace {

struct ConnectionCloser {
    void operator()(sqlite3* handle) const { sqlite3_close_v2(handle); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

Connection openKeyed(const std::string& path, const Bytes& passphrase) {
    sqlite3* handle = nullptr;
    // Without the create flag a missing restored copy is an error rather than a new empty
    // database.
    if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(handle);
        return nullptr;
    }
    Connection connection(handle);
    Database(handle).setKey(passphrase);
    return connection;
}

// Positions count from 0 in the column list of kInsertHistoryRow: file_hash is the fourth name, so
// 3, and category the fourteenth, so 13.
constexpr std::size_t kHistoryColumns = 16;
constexpr std::size_t kHashColumn = 3;
constexpr std::size_t kCategoryColumn = 13;

const std::string* textOf(const SqlValue& value) { return std::get_if<std::string>(&value.storage()); }

// Accepts exactly 32 lower-case hexadecimal digits; null and upper case are refused.
bool isClipHash(const std::string* text) {
    if (!text || text->size() != 32) return false;
    for (const char c : *text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// A History record: its 16 columns, content set, a text file_hash and a known category.
bool isHistoryRecord(const std::vector<SqlValue>& values) {
    // The size is tested first, which makes the fixed indexes below valid.
    if (values.size() != kHistoryColumns || std::holds_alternative<std::nullptr_t>(values[0].storage())) return false;
    const std::string* category = textOf(values[kCategoryColumn]);
    return textOf(values[kHashColumn]) && category && (*category == "history" || *category == "favourite");
}

// A `search` record: the rowid alias (stored as NULL), the clip hash and its text.
bool isSearchRecord(const std::vector<SqlValue>& values) {
    return values.size() == 3 && std::holds_alternative<std::nullptr_t>(values[0].storage()) &&
           isClipHash(textOf(values[1])) &&
           (textOf(values[2]) || std::holds_alternative<std::nullptr_t>(values[2].storage()));
}

// A text clip's content file decoded as UTF-8; nullopt when it is missing or not UTF-8.
std::optional<std::string> contentText(const std::string& hash) {
    const auto path = PathHelper::getBaseFilePath(hash);
    if (!path) return std::nullopt;
    std::ifstream file(*path, std::ios::binary);
    if (!file) return std::nullopt;
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!isValidUtf8(text)) return std::nullopt;
    return text;
}

// The values of a salvaged record are bound in the order they were stored, so this list must keep
// the table's column order.
constexpr const char* kInsertHistoryRow =
    "insert or replace into History (content, timeStamp, deviceName, file_hash, type, history_id, file_id, "
    "file_ready, file_name, change_timestamp, local_file_ok, file_size, secert, category, favourite, key_hash) "
    "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// Leaves out the rowid alias, so the copy assigns its own row numbers and those of the damaged
// file cannot clash with it.
constexpr const char* kInsertSearchRow = "insert or ignore into search (hash, txt) values (?, ?)";

SalvageCount salvageRows(const std::string& damagedPath, const std::string& restoredPath, const Bytes& passphrase) {
    SalvageCount count;
    registerFullTextExtension();  // the full-text triggers need the tokenizer
    Connection restoredConnection = openKeyed(restoredPath, passphrase);
    Database restored(restoredConnection.get());
    if (!restoredConnection || !restored.tableExists("History")) {
        spdlog::error("salvage: the restored copy cannot be opened");
        return count;
    }
    registerFullTextWithConnection(restored.handle());  // the full-text triggers need the tokenizer

    CipherPages pages(damagedPath, passphrase);
    const leaf_records::PageSource source = [&](std::uint32_t number) { return pages.page(number); };
    const std::size_t usable = CipherPages::kUsableSize;
    // Rows on the free list were deleted; they must not come back.
    const auto firstPage = pages.page(1);
    const std::set<std::uint32_t> free =
        firstPage ? leaf_records::freelistPages(*firstPage, pages.pageCount(), usable, source)
                  : leaf_records::freelistPagesByLayout(pages.pageCount(), usable, source);

    // The newer row of the damaged file wins over the backup's; the full-text rows come after,
    // for the clips whose rows were found.
    restored.executeStatements("BEGIN");
    std::set<std::string> hashes;
    std::vector<std::uint32_t> searchPages;
    // Starts at 2 because page 1 belongs to the schema table and holds no clips.
    for (std::uint32_t number = 2; number <= pages.pageCount(); ++number) {
        if (free.count(number)) continue;
        const auto page = pages.page(number);
        if (!page) {
            ++count.unreadable;
            continue;
        }
        if (!leaf_records::isTableLeaf(*page, number)) continue;
        leaf_records::PageRows found = leaf_records::tableLeafRows(*page, number, usable, source);
        // Unreadable pages and the unreadable count from within a page go into the same total.
        count.unreadable += found.unreadable;
        bool holdsSearchRows = false;
        for (leaf_records::Row& row : found.rows) {
            if (isSearchRecord(row.values)) holdsSearchRows = true;
            if (!isHistoryRecord(row.values)) continue;
            // A refused row is neither counted nor added to hashes, so its search row stays out as
            // well; the loop goes on with the next one.
            if (restored.executeUpdate(kInsertHistoryRow, row.values)) {
                ++count.salvaged;
                hashes.insert(*textOf(row.values[kHashColumn]));
            }
        }
        if (holdsSearchRows) searchPages.push_back(number);
    }
    // A second pass is needed because a search row may sit on an earlier page than its clip, say
    // page 5 against page 9, and hashes is complete only after the first. Keeping page numbers
    // rather than rows spares holding the texts in memory.
    for (const std::uint32_t number : searchPages) {
        const auto page = pages.page(number);
        if (!page) continue;
        for (leaf_records::Row& row : leaf_records::tableLeafRows(*page, number, usable, source).rows) {
            if (isSearchRecord(row.values) && hashes.count(*textOf(row.values[1]))) {
                restored.executeUpdate(kInsertSearchRow, {row.values[1], row.values[2]});
            }
        }
    }
    // The texts whose full-text rows were on unreadable pages come back from their content files,
    // as the index queue would read them.
    std::vector<std::pair<std::string, std::string>> unindexed;
    {
        ResultSet rows = restored.executeQuery(
            "select distinct file_hash from History where type like 'text%' and file_hash not in (select hash from "
            "search)");
        while (rows.next()) {
            const auto hash = rows.stringForColumn(0);
            // The hash must come from this salvage, so gaps among the backup's own clips are left
            // alone. Its form is checked too, since isHistoryRecord accepts any text as file_hash
            // and contentText uses it to find a file.
            if (!hash || !hashes.count(*hash) || !isClipHash(&*hash)) continue;
            if (auto text = contentText(*hash)) unindexed.emplace_back(*hash, std::move(*text));
        }
    }
    for (const auto& [hash, text] : unindexed) restored.executeUpdate(kInsertSearchRow, {hash, text});
    if (!restored.executeStatements("COMMIT")) {
        spdlog::error("salvage: the restored copy could not be written: {}", restored.lastErrorMessage());
        // Without the commit none of the inserts last, so the count goes back to 0; closing the
        // connection rolls them back.
        count.salvaged = 0;
    }
    return count;
}

}  // namespace

SalvageCount salvageHistory(const std::string& damagedPath, const std::string& restoredPath, const Bytes& passphrase) {
    // A steady clock keeps the measured time right when the system clock is changed meanwhile.
    const auto started = std::chrono::steady_clock::now();
    const SalvageCount count = salvageRows(damagedPath, restoredPath, passphrase);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    spdlog::error("salvaged {} clip rows from the damaged database, {} could not be read ({} ms)", count.salvaged,
                  count.unreadable, took.count());
    return count;
}

}  // namespace tessaly
