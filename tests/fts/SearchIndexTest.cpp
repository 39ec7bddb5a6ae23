/*
 * Tests the clip search tables on an encrypted database file, from storing a clip to finding it by
 * typed text. Rows are written to `search` and looked up in `search_fts` through simple_query(),
 * so a hit shows that the schema passed the change on and that tokenizer and query builder agree.
 * After the writes the tests run FTS5's own integrity check before they trust the search results.
 */
#include "SqlFixture.h"
#include "store/db/ClipSchema.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

namespace {

using tessaly::fts::test::Connection;
using Hashes = std::set<std::string>;

// The clip database's full-text pair on an encrypted file, changed through `search` only.
class SearchIndex : public ::testing::Test {
protected:
    // The x'...' form with 64 hex digits gives SQLCipher the raw 256-bit key, so no passphrase
    // derivation takes place.
    static constexpr const char* kKey = "x'2DD29CA851E7B56E4697B0E1F08507293D761A05CE4D1B628663F411A8086D99'";

    SearchIndex() {
        for (const std::string_view sql : tessaly::clip_schema::kSearchTables) db->exec(std::string(sql));
    }
    ~SearchIndex() override {
        // The connection is closed first, as members are destroyed only after this body and the
        // file would otherwise be removed while still open.
        db.reset();
        std::filesystem::remove(path);
    }

    void put(const std::string& hash, const std::string& text) {
        db->column("INSERT INTO search (hash, txt) VALUES (?1, ?2)", {hash, text});
    }

    Hashes find(const std::string& typed) {
        Hashes hashes;
        for (const auto& hash :
             db->column("SELECT hash FROM search_fts WHERE search_fts MATCH simple_query(?1)", {typed}))
            hashes.insert(hash.value_or("NULL"));
        return hashes;
    }

    void expectIntact() {
        int rc = SQLITE_OK;
        // FTS5 takes an insert into the column named after the table as a command. It stores no
        // row and reports damage through the result code.
        db->column("INSERT INTO search_fts(search_fts) VALUES('integrity-check')", {}, &rc);
        EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(db->get());
    }

    void expectFinds(const std::vector<std::pair<std::string, Hashes>>& cases) {
        for (const auto& [typed, hashes] : cases) EXPECT_EQ(find(typed), hashes) << typed;
    }

    // Must stay declared above db, whose initialiser uses it. The process id keeps test processes
    // running at the same time on separate files.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("tessaly-fts-" + std::to_string(::getpid()) + ".db")).string();
    std::unique_ptr<Connection> db = std::make_unique<Connection>(path, kKey);
};

TEST_F(SearchIndex, FindsRowsByWordsPinyinInitialsAndCharacters) {
    put("h1", "中华人民共和国");
    put("h2", "今天天气很好 let's go");
    put("h3", "长城很长");
    put("h4", "Hello World 2024");
    put("h5", "重庆火锅");
    expectIntact();

    // Initials match as a phrase over neighbouring characters: zhrm becomes z+h+r+m and finds
    // 中华人民. All readings of a character are indexed, so both chongqing and zhongqing find 重庆.
    expectFinds({
        {"hello", {"h4"}},       {"HELLO wor", {"h4"}},
        {"202", {"h4"}},         {"2025", {}},
        {"go", {"h1", "h2"}},  // "go" is also a prefix of the reading gong of 共
        {"zhonghua", {"h1"}},    {"zhong hua", {"h1"}},
        {"zhrm", {"h1"}},        {"zhrmghg", {"h1"}},
        {"zhonghuaren", {"h1"}}, {"changcheng", {"h3"}},
        {"cc", {"h3"}},          {"chongqing", {"h5"}},
        {"zhongqing", {"h5"}},   {"zhong", {"h1", "h5"}},
        {"tianqi", {"h2"}},      {"tq", {"h2", "h5"}},  // 重 also reads tong
        {"人民", {"h1"}},        {"长", {"h3"}},
        {"重庆 huoguo", {"h5"}}, {"xian", {}},
        {"huoguohello", {}},
    });
}

TEST_F(SearchIndex, StaysInStepThroughUpdatesAndDeletes) {
    put("h1", "中华人民共和国");
    put("h3", "长城很长");
    put("h5", "重庆火锅");
    db->column("UPDATE search SET txt = ?1 WHERE hash = 'h3'", {"万里长城"});
    db->column("UPDATE search SET txt = ?1 WHERE hash = 'h1'", {"Goodbye 再见"});
    db->exec("DELETE FROM search WHERE hash = 'h5'");
    expectIntact();

    // The empty results show that old tokens left the index: 很 stood only in the first text of h3,
    // 中华 only in that of h1, and 重庆 only in the deleted h5.
    expectFinds({
        {"changcheng", {"h3"}},
        {"wanli", {"h3"}},
        {"hen", {}},
        {"zhonghua", {}},
        {"zhong", {}},
        {"chongqing", {}},
        {"zaijian", {"h1"}},
        {"goodbye", {"h1"}},
    });

    // The index is in the encrypted file: it opens again only with the key.
    db = std::make_unique<Connection>(path);
    int rc = SQLITE_OK;
    // Opening succeeds even without the key, because SQLite reads the file only when a statement
    // needs it. The error therefore appears at this first query.
    db->column("SELECT count(*) FROM search", {}, &rc);
    EXPECT_EQ(rc, SQLITE_NOTADB);
    db = std::make_unique<Connection>(path, kKey);
    expectIntact();
    EXPECT_EQ(find("wl"), Hashes{"h3"});
}

}  // namespace
