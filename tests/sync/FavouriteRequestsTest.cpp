// Favourite changes and the online clear against the fake.
#include "SyncTestSupport.h"
#include "sync/CloudSync.h"
#include "sync/FavouriteRequests.h"

namespace tessaly::test {
namespace {

using service::PushOutcome;
using service::PushRefusal;
using sync::SetFavouriteRequestManager;

class FavouriteRequestsTest : public SyncTest {
protected:
    // Turns the callback into a return value. A timeout fails the test but does not stop it, and
    // the default outcome is returned.
    PushOutcome send(const HistoryModel& record) {
        std::optional<PushOutcome> outcome;
        SetFavouriteRequestManager::sharedInstance().setFavourite(record, [&](const PushOutcome& o) { outcome = o; });
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        return outcome.value_or(PushOutcome{});
    }
    // The fixed order lets whole vectors be compared, and a dropped row shows as a shorter one:
    // {0} is a single remaining row that is not a favourite.
    static std::vector<std::int64_t> favourites(const std::string& name) {
        std::vector<std::int64_t> values;
        DBObject::inDatabase([&](Database& db) {
            auto rows =
                db.executeQuery("select favourite from History where file_hash = ? order by category", {hashOf(name)});
            while (rows.next()) values.push_back(rows.int64ForColumn(0));
        });
        return values;
    }
};

// The service's value wins also on equal times; a removal drops the favourite row.
TEST_F(FavouriteRequestsTest, TheAnswerIsMergedIntoEveryRowOfTheClip) {
    const std::int64_t s = 1'700'000'000;
    struct Case {
        const char* name;
        std::int64_t answered;
        std::vector<std::int64_t> rows;  // favourite values afterwards, by category (favourite, history)
    };
    // The sign tells a mark from a removal and the size is its time. Against the stored s, -(s +
    // 5) is newer and -s is equal, so both remove: the history row becomes 0, not negative, and
    // the favourite row goes. s - 5 is older, so both rows keep s.
    const Case cases[] = {{"a later removal", -(s + 5), {0}},
                          {"a removal at the same time", -s, {0}},
                          {"a later mark", s + 5, {s + 5, s + 5}},
                          {"an earlier change", s - 5, {s, s}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearHistory();
        storeText({.name = "clip", .time = 100, .favourite = s});
        storeText({.name = "clip", .time = 100, .category = kCategoryFavourite, .favourite = s});
        clipFault("/set_favourite/", "answer", 0, 1, 200,
                  json{{"code", 0},
                       {"history",
                        {{"file_hash", hashOf("clip")},
                         {"favourite", c.answered},
                         {"history_id", 42},
                         {"file_id", 7},
                         {"file_ready", 1}}}}
                      .dump());
        const auto outcome = send(*rowOf("clip"));
        EXPECT_TRUE(outcome.succeeded());
        EXPECT_EQ(favourites("clip"), c.rows);
        // The id is taken over in every case, also where the older favourite value loses, and the
        // number 42 is stored as text.
        EXPECT_EQ(rowOf("clip")->history_id(), "42");
    }
}

// The code -4 is no success, yet it changes the store: one row is passed in and both rows of the
// clip go, while the content file is left on disk.
TEST_F(FavouriteRequestsTest, AnUnknownClipIsDeletedInEveryCategoryAndItsFilesStay) {
    storeText({.name = "gone", .time = 100, .favourite = 5});
    storeText({.name = "gone", .time = 100, .category = kCategoryFavourite, .favourite = 5});
    const auto outcome = send(*rowOf("gone"));  // the fake does not know it: -4
    EXPECT_EQ(outcome.code, -4);
    EXPECT_FALSE(outcome.succeeded());
    EXPECT_EQ(rowCount(), 0);
    EXPECT_TRUE(contentFileExists("gone"));
}

TEST_F(FavouriteRequestsTest, TheBodyIsSealedUnderTheCurrentKeyAndOneChangePerClipIsInFlight) {
    storeText({.name = "sealed", .time = 100, .change = 1});
    pushAll();  // now on the service
    auto row = rowOf("sealed");
    row->set_favourite(-123);
    // The hold must be in place before the first call, so that its request is still open when the
    // second call is made.
    hold("/set_favourite/");
    std::vector<PushOutcome> outcomes;
    SetFavouriteRequestManager::sharedInstance().setFavourite(*row, [&](const auto& o) { outcomes.push_back(o); });
    ASSERT_TRUE(waitHeld("/set_favourite/", 1));
    SetFavouriteRequestManager::sharedInstance().setFavourite(*row, [&](const auto& o) { outcomes.push_back(o); });
    ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 1; }));
    // The refused second call answers first, so outcomes[0] belongs to it and outcomes[1] to the
    // first call, which ends only after the release.
    EXPECT_EQ(outcomes[0].refusal, PushRefusal::InFlight);
    release("/set_favourite/");
    ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 2; }));
    EXPECT_TRUE(outcomes[1].succeeded());
    const auto record = fakeRecords().at(hashOf("sealed"));
    EXPECT_EQ(record.value("favourite", 0), -123);
    EXPECT_EQ(ZeroManager::sharedInstance().decryptBase64String(record.value("content", "")), "sealed");
    // The two fallbacks differ on purpose: if both hashes were missing, "" against "?" would still
    // fail.
    EXPECT_EQ(record.value("key_hash", ""), ZeroManager::sharedInstance().currentKeyHash().value_or("?"));
    // The fallback "?" makes a missing field fail too; only a field that is present and empty
    // passes.
    EXPECT_EQ(fake_->lastLogEntry("/set_favourite/").value("st", "?"), "");  // sent unsigned
}

TEST_F(FavouriteRequestsTest, TheOnlineClearReportsTheServiceCount) {
    struct Case {
        const char* name;
        std::string answer;  // scripted; empty: the fake's own
        std::optional<std::int64_t> count;
    };
    // A count is reported only with code 0: the same 12 gives a result with code 0 and none with
    // code 1, and an answer that cannot be parsed gives none either.
    const Case cases[] = {{"the fake's clear", "", 2},
                          {"a scripted count", R"({"code": 0, "count": 12})", 12},
                          {"a non-zero code", R"({"code": 1, "count": 12})", std::nullopt},
                          {"not JSON", "<html>", std::nullopt}};
    // Values of 0 and below are not favourites, so the fake's own clear removes a (0) and b (-3),
    // which makes the count 2, and leaves c (3).
    fake_->post("/_fake/clips/records", {{"email", email_},
                                         {"histories",
                                          {{{"file_hash", hashOf("a")}, {"favourite", 0}},
                                           {{"file_hash", hashOf("b")}, {"favourite", -3}},
                                           {{"file_hash", hashOf("c")}, {"favourite", 3}}}}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.answer.empty()) clipFault("/clear_history/", "answer", 0, 1, 200, c.answer);
        // The outer optional tells that the callback ran, the inner one whether it brought a
        // count. With a single optional, a failed clear would look like a callback still to come
        // and the wait would time out.
        std::optional<std::optional<std::int64_t>> result;
        sync::clearOnlineHistory([&](std::optional<std::int64_t> count) { result = count; });
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, c.count);
    }
    EXPECT_EQ(fakeRecords().size(), 1u);  // the favourite stays on the service
    // Neither the clear nor the failed answers may disturb the vault, which must still be ready at
    // the end.
    EXPECT_EQ(ZeroManager::sharedInstance().state(), ZeroStateReady);
}

}  // namespace
}  // namespace tessaly::test
