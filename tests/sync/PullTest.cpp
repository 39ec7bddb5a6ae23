// The incremental pull against the fake: its journal, and scripted answers for the edge cases.
#include "SyncTestSupport.h"
#include "store/settings/ClipUserDefaults.h"
#include "sync/PullStashwell.h"

namespace tessaly::test {
namespace {

// Sends single incremental pulls and checks how the answer changes the rows, the content files and
// the stored time of the last pull. Answers come either from the fake's own journal, filled
// through otherDevice, or from a script set with clipFault just before the pull. The stored time
// ties pulls together: it goes out with the next request, and it must move only when an answer was
// accepted.
class PullTest : public SyncTest {
protected:
    // Sends one pull and waits for its completion; answers the result.
    std::optional<json> pull() {
        auto request = std::make_shared<sync::PullStashwell>();
        struct Outcome {
            bool done = false;
            std::optional<json> result;
        };
        // Shared with the completion: an answer that comes after the wait gave up finds it alive.
        auto outcome = std::make_shared<Outcome>();
        request->request([outcome](std::optional<json> answer, int, auto) {
            outcome->result = std::move(answer);
            outcome->done = true;
        });
        // An ASSERT cannot be used here because it returns without a value; after a time-out the
        // function goes on and answers an empty result, as for a failed pull.
        EXPECT_TRUE(waitUntil([&] { return outcome->done; }));
        return outcome->result;
    }
    void otherDevice(const json& histories) {
        fake_->post("/_fake/clips/records", {{"email", email_}, {"histories", histories}});
    }
    // Encrypts under this installation's current key, so a record built with it must also carry
    // keyHash() to be readable here. Without a key the text would be empty.
    static std::string sealed(const std::string& text) {
        return ZeroManager::sharedInstance().encryptDataToBase64String(text).value_or("");
    }
    static std::string keyHash() { return ZeroManager::sharedInstance().currentKeyHash().value_or(""); }
};

TEST_F(PullTest, APullAppliesWhatOtherDevicesChangedSinceTheLastAnswer) {
    // The row shares its id and hash with the last record below, which is deleted on the fake
    // before the pull.
    storeText({.name = "deleted elsewhere", .time = 50, .historyId = std::string("7001")});
    storeText({.name = "waiting to go up", .time = 60, .change = 1});
    // Four kinds of record: sealed under our key, plain, sealed under a foreign key, and one that
    // exists only to be deleted. The first two must become rows; the third cannot be read here and
    // must leave none.
    otherDevice(
        {{{"file_hash", hashOf("sealed text")},
          {"content", sealed("sealed text")},
          {"key_hash", keyHash()},
          {"type", "text_txt+enc"},
          {"timestamp", 300},
          {"file_ready", 1},
          {"file_id", 11}},
         {{"file_hash", hashOf("plain text")}, {"content", "plain text"}, {"type", "text_txt"}, {"timestamp", 200}},
         {{"file_hash", hashOf("other key")},
          {"content", "AAAA"},
          {"key_hash", "another-key"},
          {"type", "text_txt+enc"},
          {"timestamp", 100}},
         {{"file_hash", hashOf("deleted elsewhere")}, {"history_id", "7001"}}});
    fake_->post("/_fake/clips/delete", {{"email", email_}, {"file_hash", hashOf("deleted elsewhere")}});

    ASSERT_TRUE(pull());
    const auto firstTarget = fake_->lastLogEntry("/pull/").value("target", "");
    // Nothing has been stored yet, so the first pull asks from 0.
    EXPECT_NE(firstTarget.find("last_request_timestamp=0"), std::string::npos);
    const auto stored = ClipUserDefaults::stringForKey("lastPullRequestTime");
    ASSERT_TRUE(stored);
    EXPECT_NE(*stored, "0");

    for (const char* name : {"sealed text", "plain text"}) {
        const auto row = rowOf(name);
        ASSERT_TRUE(row) << name;
        EXPECT_EQ(row->content(), name);
        EXPECT_TRUE(contentFileExists(name)) << name;
        EXPECT_EQ(row->local_file_ok(), 1);
    }
    // The record was posted without an id, so the one in the row was given by the fake.
    EXPECT_EQ(rowOf("sealed text")->history_id().has_value(), true);
    EXPECT_FALSE(rowOf("other key"));
    EXPECT_FALSE(rowOf("deleted elsewhere"));
    EXPECT_FALSE(contentFileExists("deleted elsewhere"));
    // The push loop was started: the marked clip went up.
    // The fake keeps the record before it answers; the mark goes when the answer is in.
    waitUntil([&] { return fakeRecords().count(hashOf("waiting to go up")) == 1 && !marked("waiting to go up"); });
    // The result of the wait is not used; these two checks tell which half of its condition was
    // not met.
    EXPECT_EQ(fakeRecords().count(hashOf("waiting to go up")), 1u);
    EXPECT_FALSE(marked("waiting to go up"));

    // The second pull must send exactly the time stored by the first, and with nothing new on the
    // service it must add or drop no row.
    const auto before = rowCount();
    ASSERT_TRUE(pull());
    EXPECT_NE(fake_->lastLogEntry("/pull/").value("target", "").find("last_request_timestamp=" + *stored),
              std::string::npos);
    EXPECT_EQ(rowCount(), before);
}

// One scripted answer per case, applied to a small local history.
TEST_F(PullTest, AnswersAreMergedByTheirRules) {
    const std::int64_t t = 1'700'000'000;
    struct Case {
        const char* name;
        std::function<json()> answer;
        std::function<void()> check;
        bool result = true;
    };
    const std::vector<Case> cases = {
        {"a code other than 0 changes nothing",
         [] {
             // The refused answer still carries a time, 55, which must not be stored; otherwise
             // the next pull would skip changes that were not merged.
             return json{{"code", 3}, {"request_timestamp", 55}, {"histories", json::array()}};
         },
         [] {
             EXPECT_FALSE(ClipUserDefaults::stringForKey("lastPullRequestTime"));
             EXPECT_TRUE(rowOf("invalid"));  // no housekeeping either
         },
         false},
        {"a known clip takes the service's fields, keeps a later time and its file name",
         [&] {
             // Each field tests one rule: the time 50 is older than the row's 100, the file name
             // is empty, the id is a number although rows keep it as text, and the key hash is
             // absent.
             return json{{"code", 0},
                         {"request_timestamp", 56},
                         {"histories",
                          {{{"file_hash", hashOf("known")},
                            {"timestamp", 50},
                            {"file_name", ""},
                            {"history_id", 123},
                            {"device_name", "other"},
                            {"type", "text_txt"},
                            {"file_id", 4},
                            {"file_ready", 1}}}}};
         },
         [] {
             const auto row = rowOf("known");
             ASSERT_TRUE(row);
             // The later of 100 and 50 stays.
             EXPECT_EQ(row->timestamp(), 100);
             EXPECT_EQ(row->file_name(), "keep.txt");
             EXPECT_EQ(row->history_id(), "123");
             // The row had the key hash "k"; an answer without one clears it, unlike the empty
             // file name, which leaves "keep.txt" in place.
             EXPECT_EQ(row->key_hash(), std::nullopt);
             EXPECT_EQ(row->device_name(), "other");
             EXPECT_EQ(row->file_id(), 4);
             EXPECT_EQ(ClipUserDefaults::stringForKey("lastPullRequestTime"), "56");
             EXPECT_FALSE(rowOf("invalid"));  // housekeeping ran
         }},
        {"a later time moves a known clip up",
         [&] {
             return json{{"code", 0}, {"histories", {{{"file_hash", hashOf("known")}, {"timestamp", 300}}}}};
         },
         [] { EXPECT_EQ(rowOf("known")->timestamp(), 300); }},
        {"bad hashes and mistyped numbers leave rows intact",
         [&] {
             // A hash that is no hash, numbers sent as strings, a null, a fraction and an entry
             // that is not an object. None of them may stop the pull, which still has to succeed.
             return json{{"code", 0},
                         {"histories",
                          {{{"file_hash", "../../etc/passwd"}, {"content", "x"}},
                           {{"file_hash", hashOf("known")},
                            {"file_id", "9"},
                            {"file_ready", nullptr},
                            {"timestamp", "900"},
                            {"favourite", 1.5}},
                           "not an object"}}};
         },
         [] {
             const auto row = rowOf("known");
             ASSERT_TRUE(row);
             // The string "9" is not read as a number, so the earlier id stays; the time "900" is
             // passed over in the same way and the row keeps 100.
             EXPECT_EQ(row->file_id(), 999);
             EXPECT_EQ(row->file_ready(), 0);
             EXPECT_EQ(row->timestamp(), 100);
             EXPECT_EQ(row->favourite(), 0);
             EXPECT_EQ(rowCount("file_hash = '../../etc/passwd'"), 0);
         }},
        {"a later removal of a favourite drops the favourite row; a new removed favourite keeps its value",
         [&] {
             // A negative favourite is a removal at the time of its absolute value. For "starred"
             // 1,700,000,010 is later than the local 1,700,000,000, so the removal wins: the
             // history row goes to 0 and the favourite row is dropped.
             return json{{"code", 0},
                         {"histories",
                          {{{"file_hash", hashOf("starred")}, {"favourite", -(t + 10)}},
                           {{"file_hash", hashOf("new unstarred")},
                            {"favourite", -t},
                            {"content", "new unstarred"},
                            {"type", "text_txt"},
                            {"timestamp", 5}}}}};
         },
         [&] {
             EXPECT_EQ(rowOf("starred")->favourite(), 0);
             EXPECT_FALSE(rowOf("starred", kCategoryFavourite));
             EXPECT_EQ(rowOf("new unstarred")->favourite(), -t);
         }},
        {"a clip known only as a favourite gets a history row",
         [&] {
             return json{{"code", 0},
                         {"histories",
                          {{{"file_hash", hashOf("only starred")},
                            {"content", "only starred"},
                            {"type", "text_txt"},
                            {"timestamp", 7},
                            {"favourite", t}}}}};
         },
         [] {
             // The favourite row is no substitute for a history row; both must exist afterwards.
             EXPECT_TRUE(rowOf("only starred"));
             EXPECT_TRUE(rowOf("only starred", kCategoryFavourite));
         }},
        {"deletions by id (any case) and the clear time; other actions are ignored",
         [&] {
             // The rows "by id" and "moved" have the times 95 and 96, above the clear time of 90,
             // so only the action can explain what happens to them. The number 8001 has to match
             // the stored text "8001".
             return json{
                 {"code", 0},
                 {"action", {{{"action", "DEL"}, {"history_id", 8001}}, {{"action", "move"}, {"history_id", "8002"}}}},
                 {"clear_all_ts", 90}};
         },
         [] {
             EXPECT_FALSE(rowOf("by id"));
             EXPECT_TRUE(rowOf("moved"));
             EXPECT_FALSE(rowOf("old"));
             // Its time, 80, lies below 90, so it is the favourite that protects it; "old" at 10
             // has no such protection.
             EXPECT_TRUE(rowOf("starred"));  // a favourite stays
             EXPECT_TRUE(rowOf("known"));    // newer than the clear time
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearHistory();
        // Each case starts without a stored time, so a time found by a check was written by that
        // case's pull.
        ClipUserDefaults::removeObjectForKey("lastPullRequestTime");
        storeText({.name = "known", .time = 100, .keyHash = std::string("k")});
        DBObject::inDatabase([](Database& db) {
            db.executeUpdate("update History set file_name = 'keep.txt' where file_hash = ?", {hashOf("known")});
        });
        // A favourite is kept as two rows, one in the history and one in the favourite category,
        // and the cases check them separately.
        storeText({.name = "starred", .time = 80, .favourite = t});
        storeText({.name = "starred", .time = 80, .category = kCategoryFavourite, .favourite = t});
        storeText({.name = "only starred", .time = 7, .category = kCategoryFavourite, .favourite = t});
        storeText({.name = "by id", .time = 95, .historyId = std::string("8001")});
        storeText({.name = "moved", .time = 96, .historyId = std::string("8002")});
        storeText({.name = "old", .time = 10});
        // A row with both flags at 0, which housekeeping removes. Whether it is still there tells
        // a check if housekeeping ran.
        insertRow({.name = "invalid", .time = 99, .local = 0, .ready = 0});
        NotificationLog notes({kHistoryDeleteNotification});
        // The script applies to the next pull alone.
        clipFault("/pull/", "answer", 0, 1, 200, c.answer().dump());
        EXPECT_EQ(pull().has_value(), c.result);
        c.check();
        pumpFor(20ms);
        // Only the case with a clear time announces a deletion, and just once, although it also
        // deletes by id.
        EXPECT_EQ(notes.count(kHistoryDeleteNotification), c.answer().contains("clear_all_ts") ? 1 : 0);
    }
}

// A pull of 50 that meets a fault merges nothing and keeps the time; a rerun takes them all.
TEST_F(PullTest, AFaultedPullChangesNothingAndARerunTakesEverything) {
    json histories = json::array();
    for (int i = 0; i < 50; ++i) {
        const std::string name = "pulled " + std::to_string(i);
        histories.push_back({{"file_hash", hashOf(name)},
                             {"content", sealed(name)},
                             {"key_hash", keyHash()},
                             {"type", "text_txt+enc"},
                             {"timestamp", 100 + i}});
    }
    otherDevice(histories);
    // With 51 clips at the end, a limit of 100 leaves all of them in place.
    ConfigureManager::sharedInstance().setMaxHistoryCount(100);  // every pull trims to the limit
    storeText({.name = "here before", .time = 1});
    for (const char* kind : {"status", "close", "empty", "delay"}) {
        SCOPED_TRACE(kind);
        clipFault("/pull/", kind, 0, 1, 500, {}, std::string(kind) == "delay" ? 3000 : 0);
        EXPECT_FALSE(pull());
        EXPECT_EQ(rowCount(), 1);
        // With no time stored, the next pull asks from the beginning again. That is why the final
        // one still receives all 50 clips after four failures.
        EXPECT_FALSE(ClipUserDefaults::stringForKey("lastPullRequestTime"));
    }
    EXPECT_TRUE(pull());
    EXPECT_EQ(rowCount(), 51);
    EXPECT_EQ(rowOf("pulled 49")->content(), "pulled 49");
}

TEST_F(PullTest, ALockedVaultSendsNoPull) {
    ZeroManager::sharedInstance().cleanKeyDatas();
    // pull() also expects the completion to be called, so a locked vault must answer with an empty
    // result rather than stay silent.
    EXPECT_FALSE(pull());
    EXPECT_EQ(requestsTo("GET", "/pull/"), 0);
}

}  // namespace
}  // namespace tessaly::test
