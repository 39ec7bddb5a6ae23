/*
 * Checks how stored clips become rows, with and without a search text. The fixture keeps one
 * SearchResults over the process-wide store, whose history and index are emptied before each test.
 * A test stores clips, may hand a text to textChanged, and then reads rowCount and row, which
 * answer for the text last given. The favourites filter is not remembered there but passed with
 * each call.
 */
#include "search/SearchResults.h"
#include "tests/search/SearchFixture.h"

#include <gtest/gtest.h>

namespace tessaly::search {
namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::ClipDatabaseEnvironment);

class SearchResultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::clearHistory();
        test::clearIndex();
    }
    // Reduces a row to the clips' names so that order and content can be compared in one go; a
    // record without content appears as "?".
    std::vector<std::string> names(std::int64_t row, bool favourite = false) {
        std::vector<std::string> shown;
        for (const auto& record : results.row(row, favourite)) shown.push_back(record->content().value_or("?"));
        return shown;
    }
    SearchResults results{SearchSource::store()};
};

TEST_F(SearchResultsTest, ClipsMakeRowsOfFiveNewestFirst) {
    // Rows are clips divided by five, rounded up: 12 clips give 3 rows, the last holding 12 - 10 =
    // 2. No clips give no row, so that case stops before a row is read.
    struct Case {
        int clips;
        std::int64_t rows;
        std::size_t lastRowSize;
    } cases[] = {{0, 0, 0}, {5, 1, 5}, {6, 2, 1}, {12, 3, 2}};
    for (const auto& c : cases) {
        test::clearHistory();
        for (int i = 0; i < c.clips; ++i)
            test::storeClip("clip" + std::to_string(i), "text " + std::to_string(i), 100 + i);
        EXPECT_EQ(results.rowCount(false), c.rows) << c.clips;
        if (c.rows == 0) continue;
        EXPECT_EQ(results.row(c.rows - 1, false).size(), c.lastRowSize) << c.clips;
        EXPECT_EQ(names(0).front(), "clip" + std::to_string(c.clips - 1)) << "newest first";
    }
}

TEST_F(SearchResultsTest, TextPinyinAndInitialsFillTheFirstRow) {
    test::storeClip("china", "中国银行的账单", 100);
    test::storeClip("meeting", "meeting notes for monday", 101);
    test::storeClip("weather", "今天天气很好", 102);
    struct Case {
        const char* text;
        std::vector<std::string> row0;
    } cases[] = {
        {"meeting", {"meeting"}}, {"zhongguo", {"china"}},   {"zgyh", {"china"}},
        {"天气", {"weather"}},    {"nothing-like-this", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(results.textChanged(c.text), TextChange::Reload) << c.text;
        EXPECT_EQ(results.rowCount(false), c.row0.empty() ? 0 : 1) << c.text;
        EXPECT_EQ(names(0), c.row0) << c.text;
    }
}

TEST_F(SearchResultsTest, TheFavouritesFilterWithAndWithoutText) {
    test::storeClip("plain", "shared word", 100);
    test::storeClip("loved", "shared word too", 101);
    // The same name makes this a second record of the clip stored above, now in the favourites
    // category, which is what could make it appear twice.
    test::insertRow({.name = "loved", .time = 101, .category = kCategoryFavourite, .favourite = 101});
    EXPECT_EQ(names(0, false), (std::vector<std::string>{"loved", "plain"}));
    EXPECT_EQ(names(0, true), (std::vector<std::string>{"loved"}));
    results.textChanged("shared");
    EXPECT_EQ(results.rowCount(false), 1);
    EXPECT_EQ(names(0, false), (std::vector<std::string>{"loved", "plain"})) << "a clip in both categories shows once";
    EXPECT_EQ(names(0, true), (std::vector<std::string>{"loved"}));
}

TEST_F(SearchResultsTest, TheSameTextAgainDoesNothingAndNoTextReloadsFromTheTop) {
    EXPECT_EQ(results.textChanged("ab"), TextChange::Reload);
    EXPECT_EQ(results.textChanged("ab"), TextChange::Nothing);
    // The leading space makes it a different text, so nothing is trimmed before the comparison.
    EXPECT_EQ(results.textChanged(" ab"), TextChange::Reload) << "used as typed";
    EXPECT_EQ(results.textChanged(""), TextChange::ReloadFromTop);
    EXPECT_FALSE(results.lastText());
}

}  // namespace
}  // namespace tessaly::search
