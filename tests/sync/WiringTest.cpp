// The shell's seams, once the cloud sync is installed, reach the service.
#include "SyncTestSupport.h"
#include "capture/ServiceCalls.h"
#include "capture/SyncCalls.h"
#include "sync/CloudSync.h"

namespace tessaly::test {
namespace {

class WiringTest : public SyncTest {};

TEST_F(WiringTest, TheShellsCallsGoThroughTheSync) {
    sync::installCloudSync();
    storeText({.name = "starred", .time = 100, .favourite = 5});
    // The same clip again as a favourite row, with a change still to send. Both rows share the
    // name's hash, and rowOf tells them apart by category.
    storeText({.name = "starred", .time = 100, .category = kCategoryFavourite, .favourite = 5, .change = 1});
    SyncCalls::shared().favouriteProcess();
    ASSERT_TRUE(waitUntil([&] { return fakeRecords().count(hashOf("starred")) == 1; }));

    bool pulled = false;
    ServiceCalls::shared().pullStashwell([&](const ServiceAnswer& answer) { pulled = answer.status == 200; });
    ASSERT_TRUE(waitUntil([&] { return pulled; }));

    std::optional<ServiceAnswer> favourite;
    auto record = *rowOf("starred", kCategoryFavourite);
    // Negative stands for a removal and the magnitude for its time: 6 is later than the row's 5,
    // so the removal wins. With a magnitude below 5 the favourite row would not be expected to go.
    record.set_favourite(-6);
    ServiceCalls::shared().setFavourite(record, [&](const ServiceAnswer& answer) { favourite = answer; });
    ASSERT_TRUE(waitUntil([&] { return favourite.has_value(); }));
    EXPECT_EQ(favourite->status, 200);
    EXPECT_EQ(fakeRecords().at(hashOf("starred")).value("favourite", 0), -6);
    EXPECT_FALSE(rowOf("starred", kCategoryFavourite));  // the later removal took the favourite row

    bool deleted = false;
    // The plain row must have survived the favourite's removal, since the deletion below starts
    // from it.
    ASSERT_TRUE(rowOf("starred"));
    ServiceCalls::shared().deleteClip(*rowOf("starred"), [&] { deleted = true; });
    ASSERT_TRUE(waitUntil([&] { return deleted; }));
    EXPECT_EQ(fakeRecords().count(hashOf("starred")), 0u);
    EXPECT_EQ(rowCount(), 0);

    EXPECT_FALSE(SyncCalls::shared().isSyncingWithType("non_fav"));
    SyncCalls::shared().syncWithType("non_fav");
    // Checked without waiting: the type must count as syncing by the time syncWithType returns.
    // The wait after it then sees the mark cleared, and exactly one list request shows that the
    // pass ran once.
    EXPECT_TRUE(SyncCalls::shared().isSyncingWithType("non_fav"));
    EXPECT_TRUE(waitUntil([] { return !SyncCalls::shared().isSyncingWithType("non_fav"); }));
    EXPECT_EQ(requestsTo("POST", "/sync/pull/list/"), 1);
}

// A clip whose content file is not here comes through the content-file loop only when the service
// holds its file.
TEST_F(WiringTest, AMissingContentFileIsFetchedOnlyWhenTheServiceHasIt) {
    sync::installCloudSync();
    sync::FileService::install([this] { ++fileSteps_; });  // counted, not run
    // Not local but ready, the one combination here that may be fetched. The next row is not
    // ready, and the text clip already has its content.
    insertRow({.name = "on the service",
               .time = 100,
               .type = "image_data+zip+enc",
               .local = 0,
               .ready = 1,
               .keyHash = std::string("k")});
    insertRow({.name = "not uploaded", .time = 90, .type = "image_data+zip+enc", .local = 0, .ready = 0});
    storeText({.name = "already here", .time = 80});
    // Taken after the rows are in place, so any step caused by the setup is left out of the count.
    const int before = fileSteps_;
    EXPECT_TRUE(SyncCalls::shared().fetchContentFile(*rowOf("on the service")));
    EXPECT_EQ(fileSteps_, before + 1);
    EXPECT_FALSE(SyncCalls::shared().fetchContentFile(*rowOf("not uploaded")));
    EXPECT_FALSE(SyncCalls::shared().fetchContentFile(*rowOf("already here")));
    // The same row that was fetched above is now refused, so the refusal comes from being signed
    // out and not from the row. The counter must stay where it was.
    signOut();
    EXPECT_FALSE(SyncCalls::shared().fetchContentFile(*rowOf("on the service")));
    EXPECT_EQ(fileSteps_, before + 1);
}

}  // namespace
}  // namespace tessaly::test
