// The clip endpoint's creation, update and deletion, and the push loops, against the fake.
#include "SyncTestSupport.h"
#include "service/RequestSigning.h"

namespace tessaly::test {
namespace {

using service::PushClipsManager;
using service::PushOutcome;
using service::PushRefusal;

// Drives the push side in two ways: pushAll and HistoryService send every marked row that may
// travel, while direct calls of PushClipsManager create or delete a single clip. A row with a
// change time is marked; a row without a history id goes out as a POST, one with an id as a PUT.
// The mark is cleared only by a good answer to the change that was sent, and that lets a later run
// pick up whatever failed. Checks compare the fake's records and request counts with the local
// rows.
class PushTest : public SyncTest {};

TEST_F(PushTest, ACreationTravelsEncryptedUnderTheCurrentKeyAndTakesTheServiceIds) {
    NotificationLog notes({kPushPostTrafficNotification, kPushPostStorageNotification});
    // The row names an older key. The push must encrypt under the current one and write that key's
    // hash back into the row.
    storeText({.name = "secret text", .time = 100, .change = 50, .keyHash = std::string("an-older-key")});
    pushAll();

    const auto records = fakeRecords();
    ASSERT_EQ(records.count(hashOf("secret text")), 1u);
    const auto& sent = records.at(hashOf("secret text"));
    auto& vault = ZeroManager::sharedInstance();
    EXPECT_NE(sent.value("content", ""), "secret text");  // the fake holds only ciphertext
    EXPECT_EQ(vault.decryptBase64String(sent.value("content", "")), "secret text");
    // The two fallbacks differ on purpose: if both hashes were missing, "" and "?" would still not
    // compare equal.
    EXPECT_EQ(sent.value("key_hash", ""), vault.currentKeyHash().value_or("?"));

    const auto row = rowOf("secret text");
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->history_id());
    EXPECT_EQ(row->file_ready(), 1);
    EXPECT_EQ(row->key_hash(), vault.currentKeyHash());
    EXPECT_FALSE(marked("secret text"));
    EXPECT_EQ(fileSteps_, 1);
    EXPECT_EQ(notes.count(kPushPostTrafficNotification), 1);
    EXPECT_EQ(notes.count(kPushPostStorageNotification), 1);
}

TEST_F(PushTest, OneTriggerSendsEveryMarkedRowNewestFirstAndSkipsWhatNeverTravels) {
    storeText({.name = "older", .time = 100, .change = 1});
    storeText({.name = "newer", .time = 200, .change = 1});
    storeText({.name = "private", .time = 300, .change = 1, .secret = 1});
    storeText({.name = "too large", .time = 400, .change = 1, .size = 16.0 * 1024 * 1024});
    storeText({.name = "unknown kind", .time = 500, .type = "color_rgb", .change = 1});
    storeText({.name = "not marked", .time = 600});
    pushAll();

    std::vector<std::string> order;
    for (const auto& entry : log())
        if (entry.value("method", "") == "POST" && entry.value("path", "") == "/push/") order.push_back("post");
    EXPECT_EQ(order.size(), 2u);
    const auto records = fakeRecords();
    EXPECT_EQ(records.size(), 2u);
    EXPECT_TRUE(records.count(hashOf("older")) && records.count(hashOf("newer")));
    EXPECT_LT(records.at(hashOf("newer")).value("_seq", 0), records.at(hashOf("older")).value("_seq", 0));
    for (const char* kept : {"private", "too large", "unknown kind"}) EXPECT_TRUE(marked(kept)) << kept;
    EXPECT_EQ(fileSteps_, 1);
}

TEST_F(PushTest, AChangeWhileThePushIsOutKeepsItsMarkAndIsSentAgain) {
    storeText({.name = "edited", .time = 100, .change = 1});
    hold("/push/");
    HistoryService::sharedInstance().process();
    ASSERT_TRUE(waitHeld("/push/", 1));
    DBObject::inDatabase([](Database& db) {
        db.executeUpdate("update History set change_timestamp = 999999 where file_hash = ?", {hashOf("edited")});
    });
    release("/push/");
    // The update went out and its answer took the mark.
    ASSERT_TRUE(waitUntil(
        [&] {
            return requestsTo("PUT", "/push/") == 1 && !HistoryService::sharedInstance().isBusy() && !marked("edited");
        },
        10s));
    EXPECT_EQ(requestsTo("POST", "/push/"), 1);
    EXPECT_EQ(requestsTo("PUT", "/push/"), 1);  // the second push is an update of the created clip
    EXPECT_FALSE(marked("edited"));
}

// The clip is copied again (a new time) and marked a favourite while its creation is on its
// way: the answer brings only the service's ids and file state, so both changes stand here and
// go out next (the time by an update, the favourite by its own creation).
TEST_F(PushTest, TheAnswerOfACreationKeepsWhatChangedWhileItWasOut) {
    const std::int64_t starred = 1'700'000'000;
    storeText({.name = "copied again", .time = 100, .change = 1});
    hold("/push/");
    HistoryService::sharedInstance().process();
    ASSERT_TRUE(waitHeld("/push/", 1));
    DBObject::inDatabase([&](Database& db) {
        db.executeUpdate(
            "update History set timeStamp = 500, favourite = ?, change_timestamp = 999999 where file_hash = ?",
            {starred, hashOf("copied again")});
    });
    storeText({.name = "copied again", .time = 500, .category = kCategoryFavourite, .favourite = starred, .change = 1});
    sync::FavouriteService::sharedInstance().process();
    ASSERT_TRUE(waitHeld("/push/", 2));  // the favourite's creation is out too
    release("/push/");
    ASSERT_TRUE(waitUntil([&] {
        return !HistoryService::sharedInstance().isBusy() && !sync::FavouriteService::sharedInstance().isRunning() &&
               !marked("copied again") && !rowOf("copied again", kCategoryFavourite)->change_timestamp().value_or(0);
    }));
    // The fake has the update's time and the favourite's mark.
    ASSERT_TRUE(waitUntil([&] {
        const auto records = fakeRecords();
        const auto found = records.find(hashOf("copied again"));
        return found != records.end() && found->second.value("timestamp", 0) == 500 &&
               found->second.value("favourite", std::int64_t{0}) == starred;
    }));

    const auto row = rowOf("copied again");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->timestamp(), 500);
    EXPECT_EQ(row->favourite(), starred);
    EXPECT_TRUE(row->history_id());
    const auto favourite = rowOf("copied again", kCategoryFavourite);
    ASSERT_TRUE(favourite);
    EXPECT_EQ(favourite->favourite(), starred);
    const auto records = fakeRecords();
    ASSERT_EQ(records.count(hashOf("copied again")), 1u);
    EXPECT_EQ(records.at(hashOf("copied again")).value("timestamp", 0), 500);
    EXPECT_EQ(records.at(hashOf("copied again")).value("favourite", 0), starred);
}

// A row deleted while its creation is out stays deleted: the answer does not bring it back.
TEST_F(PushTest, TheAnswerOfACreationDoesNotBringBackADeletedRow) {
    storeText({.name = "deleted meanwhile", .time = 100, .change = 1});
    hold("/push/");
    HistoryService::sharedInstance().process();
    ASSERT_TRUE(waitHeld("/push/", 1));
    DBKeeper::deleteClipItem(hashOf("deleted meanwhile"));
    release("/push/");
    ASSERT_TRUE(waitUntil([&] { return !HistoryService::sharedInstance().isBusy(); }));
    pumpFor(200ms);  // time for an answer that must not bring the row back
    EXPECT_FALSE(rowOf("deleted meanwhile"));
}

TEST_F(PushTest, ALockedVaultSendsNothingAndKeepsEveryMark) {
    storeText({.name = "one", .time = 100, .change = 1});
    storeText({.name = "two", .time = 200, .change = 1, .historyId = std::string("5001")});
    ZeroManager::sharedInstance().cleanKeyDatas();
    ASSERT_EQ(ZeroManager::sharedInstance().state(), ZeroStateNone);
    pushAll();
    HistoryService::sharedInstance().process();
    pumpFor(100ms);  // time for a request that must not go
    EXPECT_EQ(requestsTo("POST", "/push/") + requestsTo("PUT", "/push/"), 0);
    EXPECT_TRUE(marked("one"));
    EXPECT_TRUE(marked("two"));
}

// A push of 50 whose 21st answer fails stops there: the 20 sent rows are clean, the failed one
// and every older row keep their marks, nothing here is lost. A rerun without the fault ends
// where a clean run ends.
TEST_F(PushTest, AFaultMidPushStopsTheLoopAndARerunFinishes) {
    struct Case {
        const char* kind;
        int status;
        const char* body;
    };
    const Case cases[] = {{"status", 500, ""},
                          {"empty", 200, ""},
                          {"non_json", 200, ""},
                          {"close", 200, ""},
                          // Silent past the idle time-out (libcurl counts the request's own upload
                          // into its speed window for a few seconds, hence the long wait).
                          {"delay", 200, ""},
                          {"answer", 200, R"({"code": 5, "traffic": {"upload_limit": 1, "upload_size": 2}})"}};
    constexpr int kClips = 50;
    constexpr int kGood = 20;
    auto name = [](const Case& c, int i) { return std::string(c.kind) + " " + std::to_string(i); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        clearHistory();
        for (int i = 0; i < kClips; ++i) storeText({.name = name(c, i), .time = 100 + i, .change = 1});
        NotificationLog notes({kPushPostTrafficNotification});
        clipFault("/push/", c.kind, stats("/push/").value("requests", 0) + kGood, 1, c.status, c.body,
                  std::string(c.kind) == "delay" ? 8000 : 0);
        pushAll();
        int markedRows = 0;
        for (int i = 0; i < kClips; ++i) markedRows += marked(name(c, i));
        EXPECT_EQ(markedRows, kClips - kGood);
        EXPECT_FALSE(marked(name(c, kClips - 1)));
        EXPECT_TRUE(marked(name(c, kClips - 1 - kGood)));
        if (std::string(c.kind) == "answer") {
            EXPECT_EQ(notes.count(kPushPostTrafficNotification), kGood + 1);  // the refusal's too
        }
        pushAll();
        int onService = 0;
        const auto records = fakeRecords();
        for (int i = 0; i < kClips; ++i) {
            EXPECT_FALSE(marked(name(c, i)));
            EXPECT_TRUE(contentFileExists(name(c, i)));
            onService += static_cast<int>(records.count(hashOf(name(c, i))));
        }
        EXPECT_EQ(onService, kClips);
        EXPECT_EQ(rowCount(), kClips);
    }
}

// An update whose answer is not a JSON object fails like a creation; -10 is handled above.
TEST_F(PushTest, AnUpdateAnsweredWithoutAJsonObjectKeepsItsMark) {
    for (const char* kind : {"empty", "non_json", "status"}) {
        SCOPED_TRACE(kind);
        clearHistory();
        // The record is made on the fake first, so the row has a real id and the push is an update
        // rather than a creation.
        const json made =
            fake_->post("/_fake/records", {{"email", email_}, {"history", {{"file_hash", hashOf(kind)}}}});
        storeText({.name = kind, .time = 100, .change = 1, .historyId = made["history_id"].get<std::string>()});
        clipFault("/push/", kind, 0, 1, 500);
        pushAll();
        EXPECT_TRUE(marked(kind));
        pushAll();
        EXPECT_FALSE(marked(kind));
    }
}

TEST_F(PushTest, ASecondCreationOfAClipInFlightIsRefusedUntilTheFirstIsAnswered) {
    storeText({.name = "twice", .time = 100});
    const auto row = rowOf("twice");
    ASSERT_TRUE(row);
    for (const bool unauthorised : {false, true}) {
        SCOPED_TRACE(unauthorised);
        // The second round checks that an answer of 401 also ends the in-flight state.
        if (unauthorised) clipFault("/push/", "status", 0, 1, 401);
        hold("/push/");
        std::vector<PushOutcome> outcomes;
        PushClipsManager::sharedInstance().Post(*row, [&](const PushOutcome& o) { outcomes.push_back(o); });
        ASSERT_TRUE(waitHeld("/push/", 1));
        PushClipsManager::sharedInstance().Post(*row, [&](const PushOutcome& o) { outcomes.push_back(o); });
        ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 1; }));
        // The first request is still held, so the only outcome so far is that of the second call,
        // refused without waiting for the service.
        EXPECT_EQ(outcomes[0].refusal, PushRefusal::InFlight);
        release("/push/");
        ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 2; }));
        // The outcome of the first call comes last: good in the first round, failed in the 401
        // round.
        EXPECT_EQ(outcomes[1].succeeded(), !unauthorised);
    }
    EXPECT_FALSE(ConfigureManager::sharedInstance().isLogined());  // the 401 ended the login
    signIn(token_, "777");
    // Signing in again is not enough to push: a new vault needs a key, and the key has to be made
    // available.
    ZeroManager::install(std::make_unique<ZeroManager>());
    ZeroManager::sharedInstance().generateKey("2468");
    ZeroManager::sharedInstance().makeKeyAvailable();
    storeText({.name = "twice", .time = 100});
    std::optional<PushOutcome> again;
    PushClipsManager::sharedInstance().Post(*rowOf("twice"), [&](const PushOutcome& o) { again = o; });
    ASSERT_TRUE(waitUntil([&] { return again.has_value(); }));
    // A clip still listed as in flight after the 401 would be refused here.
    EXPECT_TRUE(again->succeeded());
}

// The fake stands for a service that takes no content in an update: a client that leaked an
// encrypted clip's text there would fail these tests instead of passing them.
TEST_F(PushTest, TheFakeRefusesAnUpdateThatCarriesContent) {
    const json made = fake_->post("/_fake/records", {{"email", email_}, {"history", {{"file_hash", hashOf("leak")}}}});
    for (const bool withContent : {false, true}) {
        SCOPED_TRACE(withContent);
        json object = {{"file_hash", hashOf("leak")}, {"history_id", made["history_id"]}, {"timestamp", 100}};
        if (withContent) object["content"] = "the plain text of an encrypted clip";
        service::HttpRequest http;
        http.method = "PUT";
        http.url = PushClipsManager::sharedInstance().combinURL();
        http.body = toBytes(json{{"history", object}}.dump());
        http.headers = service::jsonRequestHeaders(*service::stampRequest(http.body), true);
        service::HttpClient client("leak check");
        platform::SerialQueue queue("leak check");
        std::atomic<int> status{0};
        client.start(http, queue, [&](service::HttpResponse response) { status = response.status; });
        ASSERT_TRUE(waitUntil([&] { return status != 0; }));
        EXPECT_EQ(status, withContent ? 400 : 200);
    }
}

TEST_F(PushTest, AnUpdateOfAClipTheServiceLostCreatesItAgainWithANewId) {
    storeText({.name = "lost", .time = 100, .change = 1, .historyId = std::string("no-such-id")});
    pushAll();
    // One update that finds no clip, then one creation in its place; the row takes the new id, so
    // later changes update the new record.
    EXPECT_EQ(requestsTo("PUT", "/push/"), 1);
    EXPECT_EQ(requestsTo("POST", "/push/"), 1);
    const auto row = rowOf("lost");
    ASSERT_TRUE(row && row->history_id());
    EXPECT_NE(*row->history_id(), "no-such-id");
    EXPECT_EQ(fakeRecords().at(hashOf("lost"))["history_id"].dump().find("no-such-id"), std::string::npos);
    EXPECT_FALSE(marked("lost"));
}

TEST_F(PushTest, TheLaterFavouriteActionOfTheAnswerWinsAndARemovalStoresZero) {
    const std::int64_t t = 1'700'000'000;
    storeText({.name = "starred", .time = 100, .favourite = t, .change = 1});
    storeText({.name = "starred", .time = 100, .category = kCategoryFavourite, .favourite = t});
    // The service's removal counts as 1,700,000,100, later than the local favourite at
    // 1,700,000,000, so it wins although the local row is the one being pushed.
    fake_->post("/_fake/records",
                {{"email", email_},
                 {"history", {{"file_hash", hashOf("starred")}, {"favourite", -(t + 100)}, {"type", "text_txt+enc"}}}});
    pushAll();
    const auto row = rowOf("starred");
    ASSERT_TRUE(row);
    // The row stores 0, not the negative time of the answer.
    EXPECT_EQ(row->favourite(), 0);
    EXPECT_TRUE(row->history_id());  // the row was saved with the service's fields
    EXPECT_FALSE(rowOf("starred", kCategoryFavourite));
    EXPECT_FALSE(marked("starred"));
}

TEST_F(PushTest, ADeletionGoesOnlyWhenTheServiceAgrees) {
    struct Case {
        const char* name;
        bool loggedIn;
        bool onService;
        bool gone;
        int requests;
    };
    // Logged out, the clip is deleted here without a request. Logged in, the service is asked
    // first: when it does not know the id, the row and its content file stay.
    const Case cases[] = {{"logged out", false, true, true, 0},
                          {"not on the service", true, false, false, 1},
                          {"on the service", true, true, true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves the login ended, so each case sets the state it needs.
        if (c.loggedIn) {
            signIn(token_, "777");
        } else {
            signOut();
        }
        const int before = requestsTo("DELETE", "/push/");
        std::string id = "unknown";
        if (c.onService)
            id = fake_->post("/_fake/records",
                             {{"email", email_}, {"history", {{"file_hash", hashOf(c.name)}}}})["history_id"];
        storeText({.name = c.name, .time = 100, .historyId = id});
        bool done = false;
        PushClipsManager::sharedInstance().Del(*rowOf(c.name), [&](const PushOutcome&) { done = true; });
        // The completion must be called in the logged-out case too, where nothing is sent.
        ASSERT_TRUE(waitUntil([&] { return done; }));
        EXPECT_EQ(!rowOf(c.name), c.gone);
        EXPECT_EQ(!contentFileExists(c.name), c.gone);
        EXPECT_EQ(requestsTo("DELETE", "/push/") - before, c.requests);
    }
}

}  // namespace
}  // namespace tessaly::test
