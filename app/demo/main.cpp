// Indexes a few mixed Chinese and English lines in an in-memory database and prints the lines that
// match the query given on the command line, with the hits in brackets.
#include "fts/Extension.h"
#include "store/db/ClipSchema.h"

#include <sqlite3.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char* kLines[] = {
    "中华人民共和国成立于1949年",
    "今天天气很好, let's go hiking",
    "长城是中国古代的军事防御工程",
    "Meeting notes: 下午三点开会讨论项目进度",
    "拼音搜索 lets you find 中文 by typing pinyin",
    "Remember to buy milk and 鸡蛋",
    "北京欢迎你 Beijing welcomes you",
};

// For statements whose rows are not needed. SQLite allocates the error text, so it is freed here;
// sqlite3_free accepts null.
bool exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK) return true;
    std::fprintf(stderr, "tessaly: %s\n", error ? error : sqlite3_errmsg(db));
    sqlite3_free(error);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tessaly <query>   (words, pinyin such as zhongguo, initials such as zg)\n");
        return 2;
    }
    std::string query = argv[1];
    // Further arguments are joined with single spaces: the arguments `milk` and `beijing` become
    // the query "milk beijing".
    for (int i = 2; i < argc; ++i) query.append(" ").append(argv[i]);

    // Must come before sqlite3_open, because SQLite loads auto extensions only into connections
    // opened afterwards.
    tessaly::fts::registerAutoExtension();
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
        std::fprintf(stderr, "tessaly: cannot open a database\n");
        return 1;
    }
    // Copied into a std::string because sqlite3_exec needs a terminating null, which a string_view
    // does not promise.
    for (const std::string_view sql : tessaly::clip_schema::kSearchTables)
        if (!exec(db, std::string(sql).c_str())) return 1;

    sqlite3_stmt* insert = nullptr;
    // Rows go into `search` while the query below reads `search_fts`; filling the second from the
    // first is left to the schema.
    sqlite3_prepare_v2(db, "INSERT INTO search (hash, txt) VALUES (?, ?)", -1, &insert, nullptr);
    int n = 0;
    for (const char* line : kLines) {
        const std::string hash = "line" + std::to_string(n++);
        // The hash ("line0", "line1" and so on) dies with each pass, so SQLite must copy it; the
        // line itself is a constant and can be used in place.
        sqlite3_bind_text(insert, 1, hash.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, line, -1, SQLITE_STATIC);
        sqlite3_step(insert);
        // A stepped statement must be reset before it can be bound again.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);

    sqlite3_stmt* search = nullptr;
    const char* sql =
        "SELECT simple_highlight(search_fts, 1, '[', ']') FROM search_fts "
        "WHERE search_fts MATCH simple_query(?) ORDER BY rank";
    if (sqlite3_prepare_v2(db, sql, -1, &search, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "tessaly: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    sqlite3_bind_text(search, 1, query.c_str(), -1, SQLITE_TRANSIENT);
    int found = 0;
    int rc;
    while ((rc = sqlite3_step(search)) == SQLITE_ROW) {
        std::printf("%s\n", reinterpret_cast<const char*>(sqlite3_column_text(search, 0)));
        ++found;
    }
    if (rc != SQLITE_DONE) std::fprintf(stderr, "tessaly: %s\n", sqlite3_errmsg(db));
    if (found == 0) std::printf("no line matches \"%s\"\n", query.c_str());
    sqlite3_finalize(search);
    sqlite3_close(db);
    // Finding nothing still counts as success; 1 means that the search broke off with an error,
    // perhaps after some lines were printed.
    return rc == SQLITE_DONE ? 0 : 1;
}
