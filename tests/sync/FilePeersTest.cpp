// Content files between two installations of one account: what one uploads, the other's
// hash-list sync and file loop bring back byte for byte, in a process and a HOME of its own.
#include "SyncTestSupport.h"
#include "store/files/ClipZip.h"
#include "store/settings/DeviceToken.h"
#include "sync/FileLoop.h"

namespace tessaly::test {
namespace {

// The bytes begin with the seed and go on with the high byte of a generator that the seed's hash
// starts, so one seed and size give the same bytes throughout a run. A size below the seed's
// length returns the seed whole.
std::string patterned(const std::string& seed, std::size_t size) {
    std::string bytes = seed;
    std::uint32_t state = static_cast<std::uint32_t>(std::hash<std::string>{}(seed));
    while (bytes.size() < size) {
        state = state * 1664525u + 1013904223u;
        bytes += static_cast<char>(state >> 24);
    }
    return bytes;
}

std::string hashOfBytes(const std::string& bytes) { return md5Data(bytes.data(), bytes.size()); }

std::optional<HistoryModel> rowWithHash(const std::string& hash) {
    HistoryModel record;
    record.set_file_hash(hash);
    record.set_category(kCategoryHistory);
    if (!record.isExist()) return std::nullopt;
    record.fetch();
    return record;
}

class FilePeersTest : public SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be checked again
        // here.
        if (IsSkipped()) return;
        sync::FileService::install([] { sync::FileLoop::sharedInstance().process(); });
        clearHistory();
        keyFile_ = std::filesystem::path(std::getenv("HOME")) / "file-peers-key-dict.json";
        // The unnamed stream closes at the end of the statement, so the dictionary is complete on
        // disk before a peer opens it.
        std::ofstream(keyFile_) << keyDict_.dump();
    }
    // Blocks until the peer has exited and returns its exit code; the extra arguments follow the
    // account and PIN ones.
    int runPeer(const std::filesystem::path& home, const std::string& device, std::vector<std::string> extra) {
        std::vector<std::string> args = {"--user", "777", "--key-dict", keyFile_, "--pin", "2468"};
        args.insert(args.end(), extra.begin(), extra.end());
        return peerExit(startPeer(home, device, args));
    }

    std::filesystem::path keyFile_;
};

TEST_F(FilePeersTest, ImagesAndFilesCopiedHereArriveIntactOnAnotherInstallation) {
    struct Clip {
        std::string name;
        std::string type;
        std::string bytes;
    };
    const std::vector<Clip> clips = {
        {"peer image", "image_data+zip+enc", patterned("\x89PNG\r\n\x1a\n", 700'000)},
        {"peer file", "file_pdf+zip+enc", patterned("%PDF-1.4\n", 1'300'000)},
    };
    std::int64_t time = 100;
    for (const auto& clip : clips) {
        const std::string hash = hashOfBytes(clip.bytes);
        insertRow(
            {.name = clip.name, .time = ++time, .type = clip.type, .change = time, .size = double(clip.bytes.size())});
        // An image or file is named by the MD5 of its bytes; its record carries no text whose MD5 is its hash.
        DBObject::inDatabase([&](Database& db) {
            db.executeUpdate("update History set content = ?, file_hash = ? where file_hash = ?",
                             {clip.type, hash, hashOf(clip.name)});
        });
        ClipFileManager::sharedInstance().saveData(toBytes(clip.bytes), hash);
        ASSERT_TRUE(clip_zip::writeSingleEntry(*PathHelper::getZipsFilePath(hash), hash, toBytes(clip.bytes)));
    }
    // The records go out, then the loop hands over to the files.
    pushAll();
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& clip : clips)
                if (rowWithHash(hashOfBytes(clip.bytes))->file_ready().value_or(0) != 1) return false;
            return !sync::FileLoop::sharedInstance().isRunning();
        },
        20s));

    const std::string other = otherDeviceToken("b");
    fake_->post("/_fake/clips/share_world", {{"with", deviceToken()}});
    httplib::Client control(base_);
    control.Post("/_fake/clips/share_world?device_token=" + other, json{{"with", deviceToken()}}.dump(),
                 "application/json");
    const auto home = std::filesystem::path(std::getenv("HOME")) / "installation-b";
    std::filesystem::create_directories(home);
    ASSERT_EQ(runPeer(home, other, {"--sync", "--files", std::to_string(clips.size())}), 0);

    for (const auto& clip : clips) {
        SCOPED_TRACE(clip.name);
        const auto there = home / "Library" / "Tessaly" / "files" / hashOfBytes(clip.bytes);
        ASSERT_TRUE(std::filesystem::exists(there));
        EXPECT_EQ(md5Data(toBytes(readFile(there.string()))), md5Data(toBytes(clip.bytes)))
            << "not the bytes copied here";
    }
}

// An image copied here reaches another installation listening on the push channel by itself: the
// creation's announcement brings the record, the upload's announcement ("history_upload_file")
// starts the download there, without a sync.
TEST_F(FilePeersTest, AnImageUploadedHereIsDownloadedThereWhenItsUploadIsAnnounced) {
    if (!std::getenv("TESSALY_TEST_MQTT_PORT")) GTEST_SKIP() << "no broker in this run";
    // A user and a clip of this process alone: tests running side by side share the broker, and
    // another run's announcements of the same hash on the same topic would reach the listener.
    const std::string userId = std::to_string(700000 + getpid());
    fake_->post("/_fake/accounts", {{"email", email_},
                                    {"password", "pw"},
                                    {"user_id", std::stoll(userId)},
                                    {"token", token_},
                                    {"key_dict", keyDict_}});
    signIn(token_, userId);
    ZeroManager::install(std::make_unique<ZeroManager>());
    ASSERT_TRUE(ZeroManager::sharedInstance().decryptKey("2468", keyDict_));
    drainMainQueue();
    const std::string bytes = patterned("\x89PNG\r\n\x1a\n" + std::to_string(getpid()), 400'000);
    const std::string hash = hashOfBytes(bytes);
    const std::string other = otherDeviceToken("c");
    fake_->post("/_fake/clips/share_world", {{"with", deviceToken()}});
    httplib::Client control(base_);
    control.Post("/_fake/clips/share_world?device_token=" + other, json{{"with", deviceToken()}}.dump(),
                 "application/json");
    const auto home = std::filesystem::path(std::getenv("HOME")) / "installation-c";
    std::filesystem::create_directories(home);
    const auto listening = home / "listening";
    const pid_t peer = startPeer(home, other,
                                 {"--user", userId, "--key-dict", keyFile_.string(), "--pin", "2468", "--listen",
                                  listening.string(), "--files", "1"});
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(listening); }, 20s));

    insertRow({.name = "announced image",
               .time = 100,
               .type = "image_data+zip+enc",
               .change = 1,
               .size = double(bytes.size())});
    DBObject::inDatabase([&](Database& db) {
        db.executeUpdate("update History set content = type, file_hash = ? where file_hash = ?",
                         {hash, hashOf("announced image")});
    });
    ClipFileManager::sharedInstance().saveData(toBytes(bytes), hash);
    ASSERT_TRUE(clip_zip::writeSingleEntry(*PathHelper::getZipsFilePath(hash), hash, toBytes(bytes)));
    pushAll();
    ASSERT_TRUE(waitUntil([&] { return rowWithHash(hash)->file_ready().value_or(0) == 1; }, 20s));

    EXPECT_EQ(peerExit(peer), 0) << "the other installation never got the file";
    const auto there = home / "Library" / "Tessaly" / "files" / hash;
    ASSERT_TRUE(std::filesystem::exists(there));
    EXPECT_EQ(md5Data(toBytes(readFile(there.string()))), hash);
}

}  // namespace
}  // namespace tessaly::test
