/*
 * Runs the highlight, position and snippet functions on a one-row FTS5 table and checks the text
 * or error they return. call() replaces the row, then evaluates one function expression on
 * whatever MATCH selects, so no case sees the row of another. Hit ranges count tokens from 0 with
 * the end excluded, and hits that touch are merged. To test a column without a hit, a case puts
 * the hit in the other column, since otherwise there would be no row to evaluate.
 */
#include "SqlFixture.h"

#include <gtest/gtest.h>

namespace {

using tessaly::fts::test::Connection;

// A two-column table with the tokenizer under test; each case puts one row in and queries it.
class ResultFunctions : public ::testing::Test {
protected:
    ResultFunctions() { db.exec("CREATE VIRTUAL TABLE t USING fts5(a, b, tokenize = 'simple')"); }

    // Returns the function's value for the matching row, with nullopt for SQL NULL. Without rc,
    // exactly one row must match and column() reports SQL errors; with rc, both checks are left to
    // the caller and nullopt can also mean that no row came back.
    std::optional<std::string> call(const std::string& function, const std::optional<std::string>& a,
                                    const std::string& b, const std::string& match, int* rc = nullptr) {
        db.exec("DELETE FROM t");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db.get(), "INSERT INTO t (a, b) VALUES (?1, ?2)", -1, &insert, nullptr);
        // A parameter left unbound is NULL in SQLite, so nullopt stores a NULL column rather than
        // an empty one.
        if (a) sqlite3_bind_text(insert, 1, a->c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, b.c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_finalize(insert);
        const auto values = db.column("SELECT " + function + " FROM t WHERE t MATCH ?1", {match}, rc);
        if (rc == nullptr) {
            EXPECT_EQ(values.size(), 1u) << function << " / " << match;
        }
        return values.empty() ? std::nullopt : values.front();
    }

    Connection db;
};

TEST_F(ResultFunctions, HighlightPositionsMergeTouchingHits) {
    struct Case {
        std::string text, match;
        std::optional<std::string> expected;
    };
    // In "hello world hello" the query hello* AND world* hits tokens 0, 1 and 2, which touch and
    // become 0,3. With hello* alone, token 1 separates the hits and they stay 0,1 and 2,3.
    const std::vector<Case> cases = {
        {"hello world hello", "hello*", "0,1;2,3;"},
        {"hello world hello", "hello* AND world*", "0,3;"},
        {"中国", "zhong+guo*", "0,2;"},
        {"我爱中国人民", "z+g*", "2,4;"},
        {"中国 hello", "hello", "2,3;"},     // readings never shift positions
        {"a b c d", "a AND c", "0,1;2,3;"},  // a token in between: two hits
    };
    for (const Case& c : cases)
        EXPECT_EQ(call("simple_highlight_pos(t, 0)", c.text, "", c.match), c.expected) << c.text << " / " << c.match;
    // The row matches through column b, so column a has no hit and the result is NULL.
    EXPECT_EQ(call("simple_highlight_pos(t, 0)", "nothing", "hello", "hello"), std::nullopt);
}

TEST_F(ResultFunctions, HighlightMarksMergedHits) {
    struct Case {
        std::string text, match, expected;
    };
    // Merging goes by tokens, so the space between hello and world ends up inside the mark. A
    // comma is a token itself and keeps 你好 and World apart.
    const std::vector<Case> cases = {
        {"hello world", "hello* AND world*", "[hello world]"},
        {"hello big world", "hello* AND world*", "[hello] big [world]"},
        {"我爱中国", "( z+g* OR zg* )", "我爱[中国]"},
        {"Say 你好, World!", "( n+h* OR nh* ) AND world*", "Say [你好], [World]!"},
        {"no hit in this column", "b:x", "no hit in this column"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(call("simple_highlight(t, 0, '[', ']')", c.text, "x", c.match), c.expected) << c.text;
    // NULL markers act as empty text. The next two lines keep an empty column, which gives "",
    // apart from a NULL column, which gives NULL.
    EXPECT_EQ(call("simple_highlight(t, 0, NULL, NULL)", "hello world", "", "hello"), "hello world");
    EXPECT_EQ(call("simple_highlight(t, 0, '[', ']')", "", "hello", "hello"), "");
    EXPECT_EQ(call("simple_highlight(t, 0, '[', ']')", std::nullopt, "hello", "hello"), std::nullopt);
}

TEST_F(ResultFunctions, SnippetPicksTheBestWindow) {
    struct Case {
        std::string text, match;
        int tokens;
        std::string expected;
    };
    // Windows are counted in tokens: five is token 4, and a window of 4 runs from token 3 to 6. At
    // either end of the text the window shifts to stay full, and the ellipsis is left out on the
    // side where no text was cut. Each Chinese character is a token, so 北京 看 already fills a
    // window of 3.
    const std::vector<Case> cases = {
        {"hello world", "hello", 10, "[hello] world"},
        {"one two three four five six seven eight nine ten", "five", 4, "...four [five] six seven..."},
        {"zeta one two three four five", "zeta", 3, "[zeta] one two..."},
        {"one two three four five six zeta", "zeta", 3, "...five six [zeta]"},
        // A window that starts a sentence beats the centred one with the same hits.
        {"Alpha beta gamma. Delta epsilon zeta eta theta iota kappa", "zeta", 4, "...Delta epsilon [zeta] eta..."},
        {"我们 明天 去 北京 看 长城 然后 回家", "( b+j* OR bj* )", 3, "...[北京] 看..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(call("simple_snippet(t, 0, '[', ']', '...', " + std::to_string(c.tokens) + ")", c.text, "", c.match),
                  c.expected)
            << c.text;
    // Column -1 leaves the choice of column to the function, which takes b because the hit is
    // there.
    EXPECT_EQ(call("simple_snippet(t, -1, '[', ']', '...', 5)", "nothing here", "find me", "find"), "[find] me");
    EXPECT_EQ(call("simple_snippet(t, 1, NULL, NULL, NULL, 5)", "", "find me", "find"), "find me");
}

TEST_F(ResultFunctions, SnippetTokensAtTheEndsOfTheIntRangeAreClamped) {
    struct Case {
        std::string text, match;
    };
    const std::vector<Case> cases = {
        {"hello world", "hello"},
        {"one two three four five six seven eight nine ten", "five"},
        {"Alpha beta gamma. Delta epsilon zeta eta theta iota kappa", "zeta"},
    };
    const auto snippet = [&](const Case& c, long long tokens) {
        return call("simple_snippet(t, 0, '[', ']', '...', " + std::to_string(tokens) + ")", c.text, "", c.match);
    };
    for (const Case& c : cases) {
        // The full stop in the third text is a token too, which brings that text to exactly 11. A
        // longer case needs a larger number here.
        const auto whole = snippet(c, 11);  // more tokens than the column holds
        // The result for 0 is only a baseline: the negative counts must equal it, whatever text it
        // holds.
        const auto none = snippet(c, 0);
        for (long long tokens : {2147483647LL, 2147483646LL, 100000LL})
            EXPECT_EQ(snippet(c, tokens), whole) << c.text << " / " << tokens;
        for (long long tokens : {-2147483647LL - 1, -2147483647LL, -1LL})
            EXPECT_EQ(snippet(c, tokens), none) << c.text << " / " << tokens;
    }
}

TEST_F(ResultFunctions, ErrorsAreSqlErrors) {
    struct Case {
        std::string function;
        int code;
        std::string message;
    };
    // The argument-count messages use the names without the simple_ prefix. A column number past
    // the last column gives SQLITE_RANGE, and an empty message here means that the text is not
    // compared.
    const std::vector<Case> cases = {
        {"simple_highlight(t, 0, '[')", SQLITE_ERROR, "wrong number of arguments to function highlight()"},
        {"simple_highlight_pos(t)", SQLITE_ERROR, "wrong number of arguments to function highlight_pos()"},
        {"simple_snippet(t, 0, '[', ']', '...')", SQLITE_ERROR, "wrong number of arguments to function snippet()"},
        {"simple_highlight(t, 7, '[', ']')", SQLITE_RANGE, ""},
        {"simple_highlight_pos(t, 7)", SQLITE_RANGE, ""},
    };
    for (const Case& c : cases) {
        int rc = SQLITE_OK;
        call(c.function, "hello", "", "hello", &rc);
        EXPECT_EQ(rc, c.code) << c.function;
        if (!c.message.empty()) {
            EXPECT_STREQ(sqlite3_errmsg(db.get()), c.message.c_str()) << c.function;
        }
    }
}

}  // namespace
