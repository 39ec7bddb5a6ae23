// What the usage window shows for an answer: byte counts, row colours, the storage line's runs
// and the bars, zero divisors included.
#include "sync/TrafficDisplay.h"

#include <gtest/gtest.h>

#include <limits>

namespace tessaly::test {
namespace {

using namespace sync;

// The unit follows from the raw count before rounding: 1048575 is below 1 MB, and 1048575/1024
// rounds to 1024.00 KB. Negative counts stay in bytes, and above GB there is no larger unit.
TEST(TrafficDisplay, ByteCountsAtTheBoundsOfEachUnit) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0"},
        {-5, "-5 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.00 KB"},
        {1048575, "1024.00 KB"},
        {1048576, "1.00 MB"},
        {1073741823, "1024.00 MB"},
        {1073741824, "1.00 GB"},
        {std::int64_t{5} << 40, "5120.00 GB"},
        {std::numeric_limits<std::int64_t>::min(),
         "-9223372036854775808 bytes"},  // the whole count, not cut to 32 bits
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(formatByteCount(bytes), text) << bytes;
}

TEST(TrafficDisplay, RowColoursAndLimits) {
    struct Case {
        std::int64_t usage, limit;
        const char* color;
        const char* limitText;
    };
    // With limit 100 the threshold is (100/4)*3 = 75 and must be exceeded, so 75 is green and 76
    // yellow; reaching the limit is red. Limits are written in MB even when tiny, so 100 bytes
    // reads 0.00 MB.
    const Case cases[] = {
        {5 << 20, 0, kUsageGreen, "暂无"},
        {75, 100, kUsageGreen, "0.00 MB"},
        {76, 100, kUsageYellow, "0.00 MB"},
        {100, 100, kUsageRed, "0.00 MB"},
        {6, 10, kUsageGreen, "0.00 MB"},
        {7, 10, kUsageYellow, "0.00 MB"},  // the row's threshold, (10/4)*3 = 6, not the light's 8
        {3 << 20, 100 << 20, kUsageGreen, "100.00 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.usage) + "/" + std::to_string(c.limit));
        const UsageRow row = usageRowOf(c.usage, c.limit);
        EXPECT_EQ(row.usageColor, c.color);
        EXPECT_EQ(row.limit, c.limitText);
    }
    EXPECT_EQ(usageRowOf(3 << 20, 0).usage, "3.00 MB");
}

// One answer is reused for three stages, so a field that is not set again keeps its earlier value,
// such as the upload limit of 100.
TEST(TrafficDisplay, StorageLinesAlertAndBars) {
    TrafficResponse answer;
    answer.set_upload_size(100);
    answer.set_upload_limit(100);
    answer.set_storage_used(2048);
    answer.set_storage_limit(2048);
    answer.set_history_used_non_fav(12);
    answer.set_history_limit(0);
    TrafficFigures figures = trafficFiguresOf(answer);
    EXPECT_TRUE(figures.alert.color.empty()) << "used = limit keeps the normal notice";
    // Asserted, because the lines below index into the runs.
    ASSERT_EQ(figures.total.size(), 5u) << "storage used up: five runs";
    EXPECT_EQ(figures.total[1].text, "2.00 KB");
    EXPECT_EQ(figures.total[1].color, kUsageRed);
    EXPECT_EQ(figures.total[3].color, kUsageBlue);
    EXPECT_DOUBLE_EQ(figures.totalFraction, 1.0);
    // The storage limit is not zero here; a share of nothing still gives the bar 0.01.
    EXPECT_DOUBLE_EQ(figures.favouriteFraction, 0.01) << "no favourites";
    EXPECT_EQ(figures.nonFavourites, "云端非收藏历史记录 (12/0条)");
    EXPECT_DOUBLE_EQ(figures.nonFavouriteFraction, 0.01) << "a zero limit gives the bar 0.01";

    // One byte over the upload limit turns the alert red. Storage of 0 out of 0 gives 0.01,
    // although used equals limit as in the full case above.
    answer.set_upload_size(101);
    answer.set_storage_used(0);
    answer.set_storage_limit(0);
    figures = trafficFiguresOf(answer);
    EXPECT_EQ(figures.alert.color, kUsageRed);
    EXPECT_EQ(figures.totalFraction, 0.01);
    EXPECT_EQ(figures.favourites, "云端收藏占比 (0/0)");

    answer.set_storage_used(100);
    answer.set_storage_limit(400);
    answer.set_storage_fav_used(25);
    figures = trafficFiguresOf(answer);
    // Below the limit the storage line is a single run.
    ASSERT_EQ(figures.total.size(), 1u);
    EXPECT_EQ(figures.total[0].text, "云端空间用量 (100 bytes/400 bytes)");
    EXPECT_DOUBLE_EQ(figures.totalFraction, 0.25);
    // Favourites are measured against the storage used, not the limit: 25/100 is 0.25, while
    // 25/400 would be 0.0625.
    EXPECT_DOUBLE_EQ(figures.favouriteFraction, 0.25);
}

}  // namespace
}  // namespace tessaly::test
