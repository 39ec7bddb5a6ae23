// VACUUM at launch reclaims the free pages of clipboard.db, and runs only when there are enough
// of them to be worth rewriting the file.
#include "store/db/DBFetcher.h"
#include "tests/support/StoreTestEnvironment.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

struct Pages {
    std::int64_t free = -1;
    std::int64_t total = -1;
};

Pages pagesOf(DBFetcher& fetcher) {
    Pages pages;
    fetcher.inDatabase([&](Database& db) {
        pages.free = db.intForQuery("pragma freelist_count;").value_or(-1);
        pages.total = db.intForQuery("pragma page_count;").value_or(-1);
    });
    return pages;
}

// One case: the percentage of rows deleted, and whether the next launch is expected to rewrite the
// file. The name becomes the suffix of the test name.
struct FreedShare {
    const char* name;
    int deletedPercent;
    bool vacuumed;
};

class DatabaseVacuumTest : public ::testing::TestWithParam<FreedShare> {
protected:
    void SetUp() override { home_ = test::installTestPlatform(); }
    void TearDown() override { fs::remove_all(home_); }
    fs::path home_;
};

TEST_P(DatabaseVacuumTest, ReclaimsFreePagesAboveASmallShare) {
    constexpr int kRows = 2000;
    Pages before;
    {
        DBFetcher fetcher;
        // One transaction around the 2000 inserts spares a commit per row. The 1000-byte contents
        // make even a small share of rows span whole pages.
        ASSERT_TRUE(fetcher.inDatabase([](Database& db) {
            db.executeStatements("begin;");
            for (int i = 0; i < kRows; ++i) {
                db.executeUpdate("insert into History (content, file_hash, category) values (?, ?, 'history')",
                                 {std::string(1000, static_cast<char>('a' + i % 26)), "hash" + std::to_string(i)});
            }
            db.executeStatements("commit;");
        }));
        // Neighbouring rows, so that whole pages become free.
        fetcher.inDatabase([](Database& db) {
            // Multiplying first keeps the integer division exact: 2 percent gives 2000 * 2 / 100 =
            // 40 rows, where 2 / 100 alone would be 0.
            db.executeUpdate("delete from History where rowid <= ?", {kRows * GetParam().deletedPercent / 100});
        });
        before = pagesOf(fetcher);
        // Deleting moves pages to the free list without shrinking the file. With no free page
        // there would be nothing to reclaim and the case would prove nothing.
        ASSERT_GT(before.free, 0);
    }
    // Constructing a second fetcher on the same home plays the next launch. The first one is gone
    // by now, and its counts were taken before it closed.
    DBFetcher relaunch;
    const Pages after = pagesOf(relaunch);
    if (GetParam().vacuumed) {
        EXPECT_EQ(after.free, 0);
        EXPECT_LT(after.total, before.total);
    } else {
        EXPECT_GT(after.free, 0) << "the free pages are kept";
        EXPECT_EQ(after.total, before.total) << "the file is not rewritten";
    }
}

// The cases place the threshold somewhere between 2 and 10 percent without fixing the exact value.
INSTANTIATE_TEST_SUITE_P(Shares, DatabaseVacuumTest,
                         ::testing::Values(FreedShare{"TwoPercent", 2, false}, FreedShare{"TenPercent", 10, true},
                                           FreedShare{"Half", 50, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessaly
