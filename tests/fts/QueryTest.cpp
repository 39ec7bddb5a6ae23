/*
 * Runs simple_query() as SQL and compares the FTS5 MATCH text it returns, then feeds awkward input
 * into a real MATCH to check that it parses. A run of letters becomes a prefix term or an OR group
 * of its pinyin splits, digits become a quoted prefix, other characters become quoted phrases, and
 * the pieces are joined with AND. The optional second argument switches the splits off.
 */
#include "SqlFixture.h"

#include <gtest/gtest.h>

namespace {

using tessaly::fts::test::Connection;

struct Case {
    const char* call;
    // nullopt means SQL NULL, which the cases keep apart from the empty string that blank input
    // gives.
    std::optional<std::string> expected;
};

TEST(SimpleQuery, BuildsMatchExpressions) {
    const std::string initials20 = "z+h+o+n+g+h+u+a+r+e+n+m+i+n+g+o+n+g+h+e";
    // The switch is read as a whole number: '0.5', 'word' and NULL count as 0 and turn splitting
    // off, while 2 and -1 leave it on. A quote is doubled inside its phrase, so a lone '"' becomes
    // four quotes: two delimiters around one escaped quote. Only ASCII letters are lowercased,
    // hence É and é stay different.
    const std::vector<Case> cases = {
        {"simple_query('hello world', 0)", "hello* AND world*"},
        {"simple_query('a')", "a*"},
        {"simple_query('zg')", "( z+g* OR zg* )"},
        {"simple_query('xian')", "( x+i+a+n* OR xi+a+n* OR xi+an* OR xia+n* OR xian* )"},
        {"simple_query('zhongguo')", "( z+h+o+n+g+g+u+o* OR zhong+gu+o* OR zhong+guo* OR zhongguo* )"},
        {"simple_query('Hello')", "( h+e+l+l+o* OR hello* )"},
        {"simple_query('abc123')", "( a+b+c* OR abc* ) AND \"123\"*"},
        {"simple_query('123')", "\"123\"*"},
        {"simple_query('中文')", "\"中\" AND \"文\""},
        {"simple_query('b++', 0)", "b* AND \"+\" AND \"+\""},
        {"simple_query('a\"b', 0)", "a* AND \"\"\"\" AND b*"},
        {"simple_query('\"')", "\"\"\"\""},
        {"simple_query('  zg')", "( z+g* OR zg* )"},
        {"simple_query('  zg  ')", "( z+g* OR zg* )"},
        {"simple_query(char(9) || 'zg' || char(10))", "( z+g* OR zg* )"},
        {"simple_query('ZG')", "( z+g* OR zg* )"},
        {"simple_query('a  b', 1)", "a* AND b*"},
        {"simple_query('É é')", "\"É\" AND \"é\""},
        {"simple_query('abcdefghijklmnopqrstu')", "( abcdefghijklmnopqrstu* )"},
        {"simple_query('zhonghuarenmingonghe')",
         "( " + initials20 +
             "* OR zhong+hu+a+ren+min+gong+he* OR zhong+hua+ren+min+gong+he* OR zhonghuarenmingonghe* )"},
        {"simple_query('a' || CAST(X'E4B8' AS TEXT))", "a* AND \"\xE4\xB8\""},
        {"simple_query('zg', '0')", "zg*"},
        {"simple_query('zg', 0)", "zg*"},
        {"simple_query('zg', '0.5')", "zg*"},
        {"simple_query('zg', 'word')", "zg*"},
        {"simple_query('zg', NULL)", "zg*"},
        {"simple_query('zg', 2)", "( z+g* OR zg* )"},
        {"simple_query('zg', -1)", "( z+g* OR zg* )"},
        {"simple_query('   ')", ""},
        {"simple_query('')", ""},
        {"simple_query(NULL)", std::nullopt},
        {"simple_query()", std::nullopt},
    };
    Connection db;
    for (const Case& c : cases) EXPECT_EQ(db.value(std::string("SELECT ") + c.call), c.expected) << c.call;
}

// A malformed lead byte takes the quote after it into its character; the quote must still be
// doubled, or it would end the phrase and let the rest of the input become FTS5 syntax.
TEST(SimpleQuery, QuotesInsideMalformedCharactersStayInsideTheirPhrase) {
    Connection db;
    EXPECT_EQ(db.value("SELECT simple_query(CAST(X'C322' AS TEXT), 0)"), "\"\xC3\"\"\"");
    // E4 announces three bytes and takes both quotes, which come out as four between the
    // delimiters. The OR that follows is lowercased into an ordinary term, since FTS5 operators
    // must be in capitals.
    EXPECT_EQ(db.value("SELECT simple_query(CAST(X'E4222220' AS TEXT) || 'OR x', 0)"),
              "\"\xE4\"\"\"\"\" AND or* AND x*");
}

TEST(SimpleQuery, EveryExpressionIsValidFts5Syntax) {
    Connection db;
    db.exec("CREATE VIRTUAL TABLE t USING fts5(x, tokenize = 'simple')");
    db.exec("INSERT INTO t VALUES ('中国 hello \"quoted\" 3.14 NOT OR AND NEAR')");
    // The list covers operator words, column filters, grouping, prefix and initial-token marks,
    // and unbalanced quotes, each of which means something in raw FTS5 syntax.
    const std::vector<std::string> inputs = {
        "\"",
        "\"\"",
        "a\"b",
        "\xC3\"",
        "\xE4\"\" OR hello",
        "\xF0\"\"\"",
        "AND",
        "OR NOT",
        "NEAR(a b)",
        "*",
        "^x",
        "x:y",
        "-x",
        "(",
        ")",
        "{a b}",
        "a+b",
        "'",
        "\\",
        "\x80\x80",
        "zhongguo \" OR 1",
        "中\"国",
    };
    for (const std::string& input : inputs) {
        int rc = SQLITE_OK;
        // Only the result code matters here, not the count. Passing rc keeps column() from
        // reporting the failure itself, so the message below can name the input.
        db.column("SELECT count(*) FROM t WHERE t MATCH simple_query(?1)", {input}, &rc);
        EXPECT_EQ(rc, SQLITE_OK) << input << ": " << sqlite3_errmsg(db.get());
    }
}

}  // namespace
