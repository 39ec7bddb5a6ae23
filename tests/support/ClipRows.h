/*
 * Fills and reads the History table with plain SQL, so that a test decides what each row holds. A
 * row is known by its name, which is stored as the content and, hashed, as file_hash; tests
 * therefore insert by name and compare through namesOf() or hashesOf(). The rows live in the
 * database behind DBObject::inDatabase and stay there until clearHistory().
 */
#pragma once

#include "core/Hash.h"
#include "store/db/DBFetcher.h"
#include "store/history/HistoryModel.h"
#include "tests/support/StoreTestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessaly::test {

// The clip hash of a short name, so that fixtures read as letters.
inline std::string hashOf(const std::string& name) { return md5String(name); }

// One History row with every column under the test's control.
struct ClipRow {
    // Two rows with the same name share their file_hash too.
    std::string name;
    std::int64_t time = 0;
    std::string category = kCategoryHistory;
    std::string type = "text_txt+enc";
    int local = 1;
    int ready = 0;
    std::int64_t fileId = 999;
    std::int64_t favourite = 0;
    std::int64_t change = 0;
    int secret = 0;
    double size = 10;
    std::optional<std::string> keyHash;
    std::optional<std::string> historyId;
};

// The values must keep the order of the columns. deviceName and file_name are literals in the
// statement, so 16 columns take 14 bound values.
inline void insertRow(const ClipRow& row) {
    DBObject::inDatabase([&](Database& db) {
        // A failed assertion leaves the lambda, not the calling test, which is marked as failed
        // but runs on.
        ASSERT_TRUE(db.executeUpdate(
            "insert into History (content, timeStamp, deviceName, file_hash, type, history_id, file_id, file_ready, "
            "file_name, change_timestamp, local_file_ok, file_size, secert, category, favourite, key_hash) values "
            "(?, ?, 'test', ?, ?, ?, ?, ?, NULL, ?, ?, ?, ?, ?, ?, ?)",
            {row.name, row.time, hashOf(row.name), row.type, row.historyId, row.fileId, row.ready, row.change,
             row.local, row.size, row.secret, row.category, row.favourite, row.keyHash}));
    });
}

inline void clearHistory() {
    DBObject::inDatabase([](Database& db) { db.executeUpdate("delete from History"); });
}

// The names of the records, in order (a row's content is its name in these fixtures).
inline std::vector<std::string> namesOf(const std::vector<HistoryModel>& records) {
    std::vector<std::string> names;
    // A record without content shows as a question mark, so the list keeps its length.
    for (const auto& record : records) names.push_back(record.content().value_or("?"));
    return names;
}

// A set drops order and duplicates, for results whose order does not matter.
inline std::set<std::string> hashesOf(const std::vector<std::string>& names) {
    std::set<std::string> hashes;
    for (const auto& name : names) hashes.insert(hashOf(name));
    return hashes;
}

// The condition is pasted into the statement, so it must be valid SQL; the default 1 holds for
// every row.
inline std::int64_t rowCount(const std::string& where = "1") {
    std::int64_t count = 0;
    DBObject::inDatabase(
        [&](Database& db) { count = db.intForQuery("select count(*) from History where " + where).value_or(0); });
    return count;
}

}  // namespace tessaly::test
