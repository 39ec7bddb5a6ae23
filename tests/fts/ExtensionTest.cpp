/*
 * Tests the search extension from four sides: its entry point on a connection without FTS5, its
 * tokenizer called directly through the FTS5 API, the built module inside the sqlite3 shell, and
 * the module's dynamic symbols. The first two work in-process on a Connection; the last two run
 * shell commands on the library under the build directory and compare the printed text.
 */
#include "SqlFixture.h"
#include "store/db/ClipSchema.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using tessaly::fts::test::Connection;

std::string buildDir() {
    const char* dir = std::getenv("TESSALY_BUILD_DIR");
    return dir ? dir : ".";
}

// Runs a shell command and returns what it printed; the exit status goes to status.
std::string run(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return out;
    }
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    // This is a wait status, not the bare exit code: on Linux a command exiting with 1 gives 256.
    // Zero still means success.
    status = ::pclose(pipe);
    return out;
}

const sqlite3_api_routines* capturedRoutines = nullptr;

// Has the signature of an extension entry point, so SQLite calls it when a connection opens and
// passes its routine table. The pointer is kept so that a test can call sqlite3_simple_init by
// hand.
int captureRoutines(sqlite3*, char**, const sqlite3_api_routines* routines) {
    capturedRoutines = routines;
    return SQLITE_OK;
}

// FTS5 hands out its API through a bound pointer: running fts5(?1) writes the address into api.
// The type string must be exactly "fts5_api_ptr", or api stays null, so callers check the result.
fts5_api* fts5Api(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr), SQLITE_OK);
    sqlite3_bind_pointer(statement, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    return api;
}

TEST(Extension, ConnectionWithoutFts5KeepsSimpleQuery) {
    ASSERT_EQ(sqlite3_auto_extension(reinterpret_cast<void (*)()>(&captureRoutines)), SQLITE_OK);
    Connection db;
    ASSERT_NE(capturedRoutines, nullptr);
    // Take away what the entry point finds FTS5 by (its fts5() function), and what it registers first.
    for (const char* name : {"fts5", "simple_query"})
        sqlite3_create_function(db.get(), name, name[0] == 'f' ? 1 : -1, SQLITE_UTF8, nullptr, nullptr, nullptr,
                                nullptr);
    // Null callbacks delete a function only when the argument count matches its registration,
    // hence 1 and -1 above. The error expected here proves that simple_query is gone, so its later
    // success must come from the direct call.
    int rc = SQLITE_OK;
    db.column("SELECT simple_query('zg')", {}, &rc);
    ASSERT_EQ(rc, SQLITE_ERROR);

    char* message = nullptr;
    // The call reports the missing FTS5 as an error, yet simple_query must already be registered
    // by then and stay usable.
    EXPECT_EQ(sqlite3_simple_init(db.get(), &message, capturedRoutines), SQLITE_ERROR);
    EXPECT_EQ(message, nullptr);
    EXPECT_EQ(db.value("SELECT simple_query('zg')"), "( z+g* OR zg* )");
}

TEST(Extension, FailingTokenCallbackStopsTokenizing) {
    Connection db;
    fts5_api* api = fts5Api(db.get());
    ASSERT_NE(api, nullptr);
    void* userData = nullptr;
    fts5_tokenizer tokenizer{};
    ASSERT_EQ(api->xFindTokenizer(api, "simple", &userData, &tokenizer), SQLITE_OK);
    Fts5Tokenizer* instance = nullptr;
    ASSERT_EQ(tokenizer.xCreate(userData, nullptr, 0, &instance), SQLITE_OK);

    struct Counter {
        int calls = 0;
        int failOn = 0;
    };
    const auto callback = [](void* context, int, const char*, int, int, int) {
        auto& counter = *static_cast<Counter*>(context);
        // The count rises before the comparison, so the first call is number 1 and a failOn of 0
        // never matches.
        return ++counter.calls == counter.failOn ? SQLITE_ABORT : SQLITE_OK;
    };
    const std::string text = "中文 abc 123";
    for (int failOn : {1, 2, 4, 7}) {  // a character, its first reading, the next character, the last token
        Counter counter{0, failOn};
        EXPECT_EQ(tokenizer.xTokenize(instance, &counter, FTS5_TOKENIZE_DOCUMENT, text.data(),
                                      static_cast<int>(text.size()), callback),
                  SQLITE_ABORT)
            << failOn;
        // Equal counts show that the tokenizer made no further call after the one that failed,
        // besides passing its code on.
        EXPECT_EQ(counter.calls, failOn);
    }
    Counter never{0, 0};
    EXPECT_EQ(tokenizer.xTokenize(instance, &never, FTS5_TOKENIZE_DOCUMENT, text.data(), static_cast<int>(text.size()),
                                  callback),
              SQLITE_OK);
    EXPECT_EQ(never.calls, 8);
    tokenizer.xDelete(instance);
}

TEST(Extension, LoadableModuleWorksInTheSystemShell) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitized module cannot be loaded into the system's unsanitized shell";
#endif
    const std::string module = buildDir() + "/lib/libsimple.so";
    ASSERT_TRUE(std::filesystem::exists(module)) << module;
    // The process id keeps scripts of test programs running at the same time apart.
    const std::string script =
        (std::filesystem::temp_directory_path() / ("tessaly-fts-shell-" + std::to_string(::getpid()) + ".sql"))
            .string();
    {
        // The enclosing block closes the stream, so the whole script is on disk before the shell
        // reads it. With .bail on, the first SQL error ends the shell with a nonzero status.
        std::ofstream out(script);
        out << ".bail on\n.load " << module << "\n";
        for (const std::string_view sql : tessaly::clip_schema::kSearchTables) out << sql << ";\n";
        // Rows go into search but are queried from search_fts, so the schema itself has to carry
        // both the insert and the update over to the index.
        out << "INSERT INTO search (hash, txt) VALUES ('a', '中华人民共和国'), ('b', 'hello world. 你好世界');\n"
               "UPDATE search SET txt = '中华人民共和国成立' WHERE hash = 'a';\n"
               "SELECT hash, simple_highlight(search_fts, 1, '[', ']') FROM search_fts "
               "WHERE search_fts MATCH simple_query('zhrm');\n"
               "SELECT simple_highlight_pos(search_fts, 1), simple_snippet(search_fts, 1, '[', ']', '...', 2) "
               "FROM search_fts WHERE search_fts MATCH simple_query('nihao');\n"
               "INSERT INTO search_fts(search_fts) VALUES('integrity-check');\n"
               "SELECT simple_query('zg');\n";
    }
    int status = 0;
    const std::string output = run("sqlite3 -batch :memory: < '" + script + "' 2>&1", status);
    std::filesystem::remove(script);
    EXPECT_EQ(status, 0) << output;
    // The four initials of zhrm mark four characters, in the updated text of row a. A passing
    // integrity check prints nothing, so the simple_query line follows directly. Error messages
    // would also show up here, as 2>&1 merges them in.
    EXPECT_EQ(output, "a|[中华人民]共和国成立\n3,5;|...[你好]...\n( z+g* OR zg* )\n");
}

TEST(Extension, ModuleReachesSqliteOnlyThroughTheRoutineTable) {
    const std::string module = buildDir() + "/lib/libsimple.so";
    int status = 0;
    // In nm's output for defined symbols the name is the third column, after address and type.
    const std::string defined =
        run("nm -D --defined-only '" + module + "' | awk '{print $3}' | grep '^sqlite3'", status);
    EXPECT_EQ(defined, "sqlite3_simple_init\n");
    // An undefined sqlite3 symbol would have to be resolved by the host program. The printed count
    // is checked rather than the status, because grep -c exits with 1 when it counts 0.
    const std::string undefined = run("nm -D --undefined-only '" + module + "' | grep -c sqlite3", status);
    EXPECT_EQ(undefined, "0\n");
}

}  // namespace
