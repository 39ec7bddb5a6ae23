// Other processes of the sync against the same account: a push killed half-way and finished by
// a restart, and a second installation converging with this one.
#include "SyncTestSupport.h"
#include "store/settings/DeviceToken.h"
#include "sync/PullStashwell.h"
#include "sync/PushSelection.h"
#include "sync/SyncManager.h"

#include <csignal>

namespace tessaly::test {
namespace {

class PeersTest : public SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        if (IsSkipped()) return;
        keyFile_ = std::filesystem::path(std::getenv("HOME")) / "key-dict.json";
        std::ofstream(keyFile_) << keyDict_.dump();
    }
    // Starts the peer; answers its process id.
    pid_t start(const std::filesystem::path& home, const std::string& device, std::vector<std::string> extra) {
        std::vector<std::string> args = {"--user", "777", "--key-dict", keyFile_, "--pin", "2468"};
        args.insert(args.end(), extra.begin(), extra.end());
        return startPeer(home, device, args);
    }
    static int exitStatus(pid_t pid) { return peerExit(pid); }
    std::filesystem::path peerHome(const std::string& name) {
        auto home = std::filesystem::path(std::getenv("HOME")) / name;
        std::filesystem::create_directories(home);
        return home;
    }
    std::vector<json> rawRecords() {
        for (const auto& account : fake_->get("/_fake/accounts"))
            if (account.value("email", "") == email_) return account["records"].get<std::vector<json>>();
        return {};
    }

    // Both installations' requests reach one account of the fake.
    void shareAccount(const std::string& other) {
        fake_->post("/_fake/clips/share_world", {{"with", deviceToken()}});
        httplib::Client control(base_);
        control.Post("/_fake/clips/share_world?device_token=" + other, json{{"with", deviceToken()}}.dump(),
                     "application/json");
    }
    // What the status menu does to make a clip of the history a favourite at `time`.
    static void markFavourite(const std::string& name, std::int64_t time) {
        HistoryModel record = *rowOf(name);
        record.set_category(std::string(kCategoryFavourite));
        record.set_favourite(time);
        record.save();
        record.increase_change_count();
        record.set_category(std::string(kCategoryHistory));
        record.save();
        sync::FavouriteService::sharedInstance().process();
    }
    void pushFavourites() {
        ASSERT_TRUE(waitUntil(
            [] {
                return !sync::FavouriteService::sharedInstance().isRunning() &&
                       !sync::nextMarkedRow(kCategoryFavourite);
            },
            10s));
    }
    void pull() {
        auto pull = std::make_shared<sync::PullStashwell>();
        bool done = false;
        pull->request([&](auto, auto, auto) { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }
    void syncFavourites() {
        sync::SyncManager::sharedInstance().sync(sync::TypeOfSync::fav);
        ASSERT_TRUE(waitUntil([] { return !sync::SyncManager::sharedInstance().isSyncingWithType("fav"); }, 10s));
        pumpFor(50ms);
    }
    std::int64_t fakeFavourite(const std::string& name) { return fakeRecords()[hashOf(name)].value("favourite", 0); }

    std::string keyFile_;
};

TEST_F(PeersTest, APushKilledHalfWayIsFinishedByARestartWithEveryClipOnTheServiceOnce) {
    const auto home = peerHome("restarted");
    hold("/push/", 49);  // the 50th creation waits
    const pid_t first = start(home, deviceToken(), {"--store", "200", "--push"});
    ASSERT_TRUE(waitHeld("/push/", 1));
    kill(first, SIGKILL);
    exitStatus(first);
    release("/push/");
    EXPECT_EQ(exitStatus(start(home, deviceToken(), {"--push"})), 0);

    const auto records = rawRecords();
    EXPECT_EQ(records.size(), 200u);
    std::set<std::string> hashes;
    std::set<std::string> ids;
    for (const auto& record : records) {
        hashes.insert(record.value("file_hash", ""));
        ids.insert(record["history_id"].dump());
    }
    EXPECT_EQ(hashes.size(), 200u);
    EXPECT_EQ(ids.size(), 200u);
}

TEST_F(PeersTest, TwoInstallationsOfOneAccountConverge) {
    const std::string other = otherDeviceToken("converging");
    fake_->post("/_fake/clips/share_world", {{"with", deviceToken()}});  // as the other device
    httplib::Client control(base_);
    control.Post("/_fake/clips/share_world?device_token=" + other, json{{"with", deviceToken()}}.dump(),
                 "application/json");

    // This installation's clip reaches the other through the push channel, and again through a
    // hash-list sync once the other has forgotten it.
    const auto home = peerHome("other");
    const auto ready = home / "subscribed";
    const pid_t listening = start(home, other, {"--listen", ready.string(), "--find", "written here"});
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(ready); }, 15s));
    storeText({.name = "written here", .time = 100, .change = 1});
    pushAll();
    EXPECT_EQ(exitStatus(listening), 0);
    EXPECT_EQ(exitStatus(start(home, other, {"--forget", "written here", "--sync", "--find", "written here"})), 0);

    // The other's clips reach this one through the incremental pull, readable under the shared key.
    EXPECT_EQ(exitStatus(start(home, other, {"--store", "3", "--push"})), 0);
    auto pull = std::make_shared<sync::PullStashwell>();
    bool done = false;
    pull->request([&](auto, auto, auto) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    for (int i = 0; i < 3; ++i) {
        const std::string name = "peer clip " + std::to_string(i);
        const auto row = rowOf(name);
        ASSERT_TRUE(row) << name;
        EXPECT_EQ(row->content(), name);
        EXPECT_TRUE(contentFileExists(name));
    }
}

TEST_F(PeersTest, AFavouriteMarkedHereIsOneThereAndItsRemovalThereReachesHere) {
    const std::string other = otherDeviceToken("favourites");
    shareAccount(other);
    const auto home = peerHome("favourites");
    const auto ready = home / "subscribed";
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::int64_t marked = now - 60;  // a minute before the other removes it

    // Marked here: the history loop and the favourite loop send it; the other hears of it on the
    // push channel and, through a favourite hash-list sync, has it among its favourites.
    const pid_t listening = start(home, other, {"--listen", ready.string(), "--find", "kept dear"});
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(ready); }, 15s));
    storeText({.name = "kept dear", .time = 100, .change = 1});
    markFavourite("kept dear", marked);
    pushFavourites();
    pushAll();
    EXPECT_EQ(fakeFavourite("kept dear"), marked);
    EXPECT_EQ(exitStatus(listening), 0);

    // Removed there: the service learns of it, and the other's rows follow its answer.
    EXPECT_EQ(
        exitStatus(start(home, other, {"--sync-favourites", "--favourite", "kept dear", "--unfavourite", "kept dear"})),
        0);
    EXPECT_LE(fakeFavourite("kept dear"), -now);

    // Here the pull removes it; neither a favourite sync nor the favourite loop brings it back,
    // and the clip itself stays.
    pull();
    syncFavourites();
    pushFavourites();
    EXPECT_FALSE(rowOf("kept dear", kCategoryFavourite));
    ASSERT_TRUE(rowOf("kept dear"));
    EXPECT_LE(rowOf("kept dear")->favourite().value_or(0), 0);
    EXPECT_EQ(rowOf("kept dear")->content(), "kept dear");
    EXPECT_TRUE(contentFileExists("kept dear"));
    EXPECT_LE(fakeFavourite("kept dear"), -now);
}

}  // namespace
}  // namespace tessaly::test
