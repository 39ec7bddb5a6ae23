#include "PushTestSupport.h"
#include "core/Notifications.h"
#include "service/push/HistoryPushKick.h"
#include "service/push/PushMessageHandler.h"
#include "store/settings/DeviceToken.h"

namespace tessaly::test {
namespace {

// The announcements of other devices, handed to the handler as the channel delivers them.
class PushMessagesTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const json account = fake_->createAccount("eve@example.org", "pw");
        token_ = account["token"];
        userId_ = std::to_string(account["user_id"].get<std::int64_t>());
        signIn(token_, userId_);
        auto& vault = ZeroManager::sharedInstance();
        ASSERT_TRUE(vault.generateKey("2468"));
        vault.makeKeyAvailable();
        drainMainQueue();
        clearHistory();
    }
    void deliver(const std::string& payload, const std::string& topic = {}) {
        service::PushMessageHandler::sharedInstance().handle(topic.empty() ? "user_id_" + userId_ : topic, payload);
        pumpFor(30ms);
    }
    std::size_t pushFetches() {
        std::size_t n = 0;
        for (const auto& entry : fake_->log()) n += entry.value("path", "") == "/push/";
        return n;
    }

    std::string token_;
    std::string userId_;
};

TEST_F(PushMessagesTest, ADeleteRemovesOnlyTheHistoryCopyAndTellsTheWindows) {
    storeClip({.name = "both", .time = 10});
    // A second row with the same hash, in the favourite category, shares the content file. It is
    // inserted without storeClip because the file is already there.
    insertRow({.name = "both", .time = 10, .category = kCategoryFavourite, .favourite = 10});
    storeClip({.name = "alone", .time = 11});
    NotificationLog notes({kHistoryDeleteNotification});

    deliver(message("history_delete", {{"file_hash", hashOf("both")}}));
    // A key_hash that is text is accepted, although it is not a real hash; the same field as a
    // number is among the dropped messages further down.
    deliver(message("history_delete", {{"file_hash", hashOf("alone")}, {"key_hash", "k"}}));

    EXPECT_EQ(rowCount("file_hash = '" + hashOf("both") + "'"), 1);
    EXPECT_EQ(rowCount("category = 'favourite'"), 1);
    EXPECT_TRUE(contentFileExists("both")) << "the favourite still needs its file";
    EXPECT_EQ(rowCount("file_hash = '" + hashOf("alone") + "'"), 0);
    EXPECT_FALSE(contentFileExists("alone"));
    ASSERT_EQ(notes.count(kHistoryDeleteNotification), 2);
    // Kept in a local because the record pointer below points into this list.
    const auto posted = notes.posted();
    const auto* record = std::any_cast<HistoryModel>(&posted[0].object);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->file_hash(), hashOf("both"));
}

TEST_F(PushMessagesTest, AClearRemovesOlderClipsButNotFavouritesOrNewerOnes) {
    storeClip({.name = "old", .time = 100});
    storeClip({.name = "new", .time = 300});
    // As old as the first clip, so a limit of 200 would take it too (100 is below 200); its
    // favourite time is what keeps it. The clip at 300 stays because it is newer than the limit.
    storeClip({.name = "kept favourite", .time = 100, .favourite = 50});
    NotificationLog notes({kHistoryDeleteNotification});
    deliver(message("history_clear", {{"timestamp", 200}}));
    EXPECT_EQ(rowCount(), 2);
    EXPECT_FALSE(contentFileExists("old"));
    EXPECT_TRUE(contentFileExists("new"));
    EXPECT_TRUE(contentFileExists("kept favourite"));
    EXPECT_EQ(notes.count(kHistoryDeleteNotification), 1);
}

TEST_F(PushMessagesTest, AnUploadOfAKnownClipMarksItReadyAndKeepsAMissingServiceId) {
    // One row has no history_id and file_id 0, the other already has a history_id. The two
    // messages treat them differently.
    storeClip({.name = "known", .time = 5, .fileId = 0});
    storeClip({.name = "online", .time = 5, .historyId = std::string("h-old")});
    NotificationLog notes({kDataChangedNotification, kFileDownloadDoneNotification});
    int pushLoopStarts = 0;
    // The installed function just counts, so the test sees that the handler asks for the push loop
    // without running one.
    service::HistoryPushKick::install([&] { ++pushLoopStarts; });
    deliver(message("history_push_put",
                    {{"file_hash", hashOf("known")}, {"history_id", 77}, {"file_id", 12}, {"timestamp", 9}}));
    deliver(message("history_upload_file", {{"file_hash", hashOf("online")}, {"history_id", "h-new"}}));

    // The message brings history_id 77, yet the row that had none keeps null. The file_id goes
    // from 0 to 12 and the time from 5 to 9.
    EXPECT_EQ(rowCount("file_hash = '" + hashOf("known") +
                       "' and history_id is null and file_ready = 1 and file_id = 12 "
                       "and timeStamp = 9"),
              1);
    // A row that already has a history_id takes the new one: h-old becomes h-new.
    EXPECT_EQ(rowCount("file_hash = '" + hashOf("online") + "' and history_id = 'h-new' and file_ready = 1"), 1);
    EXPECT_EQ(notes.count(kDataChangedNotification), 2);
    EXPECT_EQ(notes.count(kFileDownloadDoneNotification), 2);
    EXPECT_EQ(pushLoopStarts, 2);
    // Both clips were in the history, so the announcements were enough and nothing was fetched.
    EXPECT_EQ(pushFetches(), 0u);
    // The installed function refers to a local counter, so it must be gone before the test
    // returns.
    service::HistoryPushKick::reset();
}

TEST_F(PushMessagesTest, AnUnknownClipIsFetchedAndStoredOnlyWhenItOpens) {
    const std::string text = "from the other machine";
    // The hash and file_size match the text, which is 22 bytes long; the row check below expects
    // the same size.
    fake_->post("/_fake/records", {{"email", "eve@example.org"},
                                   {"history",
                                    {{"history_id", "h9"},
                                     {"file_hash", md5String(text)},
                                     {"content", text},
                                     {"type", "text_txt"},
                                     {"timestamp", 1234},
                                     {"file_size", 22}}}});
    const std::string foreign = "sealed elsewhere";
    // This record is marked as encrypted and names a key_hash that is not the fixture's, so the
    // clip cannot be opened here.
    fake_->post("/_fake/records", {{"email", "eve@example.org"},
                                   {"history",
                                    {{"history_id", "h10"},
                                     {"file_hash", md5String(foreign)},
                                     {"content", "bm90IG91cnM="},
                                     {"type", "text_txt+enc"},
                                     {"key_hash", std::string(64, 'e')},
                                     {"timestamp", 1235}}}});
    NotificationLog notes({kDataChangedNotification, kFileDownloadDoneNotification});

    deliver(message("history_push_put", {{"file_hash", md5String(text)}, {"history_id", "h9"}}));
    // The fetch ends after deliver has returned, so the rows are read once its notification is in.
    ASSERT_TRUE(waitUntil([&] { return notes.count(kDataChangedNotification) == 1; }));
    EXPECT_EQ(rowCount("file_hash = '" + md5String(text) + "' and history_id = 'h9' and file_size = 22"), 1);
    EXPECT_EQ(ClipFileManager::sharedInstance().getStringWithMd5(md5String(text)), text);
    EXPECT_EQ(notes.count(kFileDownloadDoneNotification), 1);

    deliver(message("history_push_put", {{"file_hash", md5String(foreign)}, {"history_id", "h10"}}));
    // The change is announced even though nothing is stored. Waiting for it matters: before the
    // fetch ends, the row count would be 0 in any case.
    ASSERT_TRUE(waitUntil([&] { return notes.count(kDataChangedNotification) == 2; }));
    EXPECT_EQ(rowCount("file_hash = '" + md5String(foreign) + "'"), 0) << "another vault key: nothing stored";
    EXPECT_EQ(fake_->lastLogEntry("/push/").value("verdict", ""), "good");
    // The newest log entry belongs to the second fetch; it must carry the token of the signed-in
    // account.
    EXPECT_NE(fake_->lastLogEntry("/push/").value("target", "").find("&user_token=" + token_), std::string::npos);
}

// What the door drops: nothing is deleted, fetched or announced.
TEST_F(PushMessagesTest, MalformedForeignAndOwnMessagesChangeNothing) {
    const std::size_t fetchesBefore = pushFetches();  // the fake's log spans the whole program
    storeClip({.name = "safe", .time = 10});
    const std::string hash = hashOf("safe");
    const std::vector<std::pair<std::string, std::string>> dropped = {
        {"own device", message("history_delete", {{"file_hash", hash}, {"device_token", deviceToken()}})},
        {"path as hash", message("history_delete", {{"file_hash", "../x"}})},
        {"upper-case hash", message("history_delete", {{"file_hash", md5String("safe").substr(0, 31) + "G"}})},
        {"path in a fetch", message("history_push_put", {{"file_hash", "../../etc/passwd"}, {"history_id", "1"}})},
        {"key hash a number", message("history_delete", {{"file_hash", hash}, {"key_hash", 5}})},
        {"file id a text", message("history_push_put", {{"file_hash", hash}, {"history_id", 1}, {"file_id", "3"}})},
        {"history id an object", message("history_push_put", {{"file_hash", hash}, {"history_id", json::object()}})},
        {"clear time a text", message("history_clear", {{"timestamp", "999999999999"}})},
        {"clear without time", message("history_clear", json::object())},
        {"unknown protocol", message("history_wipe", {{"file_hash", hash}})},
        {"not JSON", "{\"protocol\": "},
        {"not an object", "[1,2]"},
        {"nested too deep", R"({"protocol":"history_delete","data":{"file_hash":")" + hash + R"(","x":)" +
                                std::string(70000, '[') + std::string(70000, ']') + "}}"},
    };
    NotificationLog notes({kHistoryDeleteNotification, kDataChangedNotification, kFileDownloadDoneNotification});
    for (const auto& [name, payload] : dropped) {
        SCOPED_TRACE(name);
        deliver(payload);
        EXPECT_EQ(rowCount("file_hash = '" + hash + "' and file_ready = 0"), 1);
        EXPECT_TRUE(contentFileExists("safe"));
    }
    // Well-formed, but on another user's topic, or after log-out.
    deliver(message("history_delete", {{"file_hash", hash}}), "user_id_someone_else");
    signOut();
    deliver(message("history_delete", {{"file_hash", hash}}), "user_id_" + userId_);
    EXPECT_EQ(rowCount("file_hash = '" + hash + "'"), 1);
    EXPECT_TRUE(notes.posted().empty());
    EXPECT_EQ(pushFetches(), fetchesBefore);
}

}  // namespace
}  // namespace tessaly::test
