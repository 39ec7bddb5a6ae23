#include "core/Hash.h"
#include "core/Notifications.h"
#include "store/history/DBKeeper.h"
#include "store/history/ServiceClip.h"
#include "store/index/IndexManager.h"
#include "store/paths/PathHelper.h"
#include "tests/support/VaultTestSupport.h"
#include "tests/support/Waits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace tessaly {
namespace {

using test::drainMainQueue;
using test::VaultTest;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::VaultEnvironment);

// The starting point is a clip that can be read without a key: a type without "+enc", no key hash,
// and a file hash that fits the text. Tests change just the fields they are about, so a refusal
// can be traced to that change.
ServiceClip serviceClip(const std::string& text) {
    ServiceClip clip;
    clip.online_id = "online-7";
    clip.content = text;
    clip.timestamp = 1700000000;
    clip.type = "text_txt";
    clip.device_name = "other device";
    clip.file_hash = md5String(text);
    clip.file_ready = 1;
    clip.file_size = static_cast<std::int64_t>(text.size());
    return clip;
}

// Hash and category together select the row, because one clip can have a history and a favourite
// row. Existence is tested before fetch, so that an absent row gives no value instead of a record
// holding just the two keys.
std::optional<HistoryModel> row(const std::string& hash, const std::string& category = kCategoryHistory) {
    HistoryModel record;
    record.set_file_hash(hash);
    record.set_category(category);
    if (!record.isExist()) return std::nullopt;
    record.fetch();
    return record;
}

std::int64_t rowCount() {
    std::optional<std::int64_t> count;
    DBFetcher::sharedInstance().inDatabase(
        [&](Database& db) { count = db.intForQuery("select count(*) from History"); });
    // A query without an answer becomes -1, so it cannot pass for an empty table where a test
    // expects 0.
    return count.value_or(-1);
}

// The hash must be one for which getBaseFilePath returns a path, as the result is used without a
// test. A missing file gives no value, which differs from an empty file, whose text is "".
std::optional<std::string> contentFile(const std::string& hash) {
    std::ifstream in(*PathHelper::getBaseFilePath(hash), std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool indexedWithin(const std::string& hash, std::chrono::seconds limit) {
    return test::pollUntil(
        [&] {
            std::optional<std::int64_t> count;
            DBFetcher::sharedInstance().inDatabase(
                [&](Database& db) { count = db.intForQuery("select count(*) from search where hash = ?", {hash}); });
            return count.value_or(0) > 0;
        },
        limit, std::chrono::milliseconds(10));
}

// Logged in as "42" with a vault key ready, an empty history and no content files.
class ServiceClipMergeTest : public VaultTest {
protected:
    // The base SetUp runs first. Content files are removed because the folder outlasts a single
    // case. A failed assertion in SetUp makes googletest skip the test body, so no case runs
    // without a ready key.
    void SetUp() override {
        VaultTest::SetUp();
        std::filesystem::remove_all(PathHelper::getBaseFilePath());
        activate("1234");
        ASSERT_EQ(zero().state(), ZeroStateReady);
    }
    // The index worker must be idle before the next case or the end of the program.
    void TearDown() override {
        IndexManager::sharedInstance().waitUntilIdle();
        VaultTest::TearDown();
    }
};

TEST_F(ServiceClipMergeTest, NewPlainTextIsWrittenIndexedAndAnnounced) {
    const auto clip = serviceClip("from the other machine");
    std::vector<HistoryModel> announced;
    // The handler refers to a local vector, so the observer has to be removed before the test
    // returns. The cast throws if the notification carries something other than a HistoryModel.
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        kFileDownloadDoneNotification,
        [&](const platform::Notification& n) { announced.push_back(std::any_cast<HistoryModel>(n.object)); });

    DBKeeper::syncServerHistory(clip);
    EXPECT_TRUE(announced.empty());  // queued on the main queue
    drainMainQueue();
    platform::NotificationCenter::defaultCenter().removeObserver(token);

    const auto saved = row(clip.file_hash);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->content(), "from the other machine");
    EXPECT_EQ(saved->history_id(), "online-7");
    EXPECT_EQ(saved->file_id(), 999);
    EXPECT_EQ(saved->file_ready(), 1);
    EXPECT_EQ(saved->local_file_ok(), 1);
    EXPECT_EQ(saved->device_name(), "other device");
    EXPECT_EQ(saved->timestamp(), 1700000000);
    // Plain text was not stored under a key, so the row has none. The clip's favourite value was
    // left alone, hence no favourite row either.
    EXPECT_EQ(saved->key_hash(), std::nullopt);
    EXPECT_EQ(row(clip.file_hash, kCategoryFavourite), std::nullopt);
    EXPECT_EQ(contentFile(clip.file_hash), "from the other machine");
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].file_hash(), clip.file_hash);
    // Checked last and with a wait, because indexing finishes at some time after the merge has
    // returned.
    EXPECT_TRUE(indexedWithin(clip.file_hash, std::chrono::seconds(10)));
}

TEST_F(ServiceClipMergeTest, ContentUnderTheCurrentKeyIsDecrypted) {
    auto clip = serviceClip("secret text");
    clip.type = "text_txt+enc";
    clip.key_hash = *zero().currentKeyHash();
    // The file hash is still the one of the plain text, set by serviceClip before the content was
    // replaced. The merged clip is therefore found under the hash of its opened text.
    clip.content = *zero().encryptDataToBase64String("secret text");
    DBKeeper::syncServerHistory(clip);
    const auto saved = row(clip.file_hash);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->content(), "secret text");
    EXPECT_EQ(saved->key_hash(), zero().currentKeyHash());
    EXPECT_EQ(contentFile(clip.file_hash), "secret text");
}

TEST_F(ServiceClipMergeTest, ImageClipStoresItsIdsButNoContentFile) {
    auto clip = serviceClip("thumbnail");
    // An image clip's hash does not belong to the text in its content field. That text must not be
    // written as the content file, so the clip is saved with local_file_ok 0 and not announced as
    // downloaded.
    clip.file_hash = "0123456789abcdef0123456789abcdef";
    clip.type = "image_data+zip";
    int announced = 0;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(kFileDownloadDoneNotification,
                                                                                 [&](const auto&) { ++announced; });
    DBKeeper::syncServerHistory(clip);
    // Draining before the count matters: a queued announcement would otherwise arrive too late to
    // be noticed.
    drainMainQueue();
    platform::NotificationCenter::defaultCenter().removeObserver(token);

    const auto saved = row(clip.file_hash);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->history_id(), "online-7");
    EXPECT_EQ(saved->local_file_ok(), 0);
    EXPECT_EQ(contentFile(clip.file_hash), std::nullopt);
    EXPECT_EQ(announced, 0);
}

// One reason for refusing a clip: change alters the clip itself, before alters the session. Plain
// function pointers suffice because the lambdas capture nothing.
struct UnreadableCase {
    const char* name;
    void (*change)(ServiceClip&);
    void (*before)() = [] {};
};

class UnreadableServiceClipTest : public ServiceClipMergeTest, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableServiceClipTest, NothingIsSaved) {
    auto clip = serviceClip("unreadable");
    GetParam().change(clip);
    // Runs after change, since one of the changes reads the current key hash and needs the vault
    // as SetUp left it.
    GetParam().before();
    DBKeeper::syncServerHistory(clip);
    drainMainQueue();
    EXPECT_EQ(rowCount(), 0);
    // The folder getter creates the folder when it is missing, so there is something to inspect
    // even though nothing was saved.
    EXPECT_TRUE(std::filesystem::is_empty(PathHelper::getBaseFilePath()));
    // One case signs out. Signing in again in all of them returns the shared session to the user
    // the fixture started with.
    test::signIn("42");
}

// The bad hashes fail for different reasons. The upper-case one has the right length, another is
// one digit short, and the path has exactly 32 characters, seven times "../" (21) and
// "etc/passwd0" (11), so a check of the length alone would let it through.
INSTANTIATE_TEST_SUITE_P(
    ServiceClipMerge, UnreadableServiceClipTest,
    ::testing::Values(
        UnreadableCase{"another_key_hash",
                       [](ServiceClip& c) {
                           c.key_hash = std::string(64, 'b');
                           c.type = "text_txt+enc";
                       }},
        UnreadableCase{"ciphertext_that_does_not_open",
                       [](ServiceClip& c) {
                           // The key hash matches the current key, so the mismatch is not found by
                           // comparing hashes; the attempt to decrypt has to fail and stop the
                           // merge.
                           c.key_hash = *ZeroManager::sharedInstance().currentKeyHash();
                           c.content = "bm90IGVuY3J5cHRlZA==";
                       }},
        UnreadableCase{"marked_enc_without_a_key_hash", [](ServiceClip& c) { c.type = "text_txt+enc"; }},
        UnreadableCase{"upper_case_hash", [](ServiceClip& c) { c.file_hash = "ABCDEF0123456789ABCDEF0123456789"; }},
        UnreadableCase{"hash_of_31_digits", [](ServiceClip& c) { c.file_hash = std::string(31, 'a'); }},
        UnreadableCase{"hash_with_a_path", [](ServiceClip& c) { c.file_hash = "../../../../../../../etc/passwd0"; }},
        UnreadableCase{"logged_out", [](ServiceClip&) {}, [] { test::signOut(); }},
        UnreadableCase{"vault_not_ready", [](ServiceClip&) {}, [] { ZeroManager::sharedInstance().cleanKeyDatas(); }}),
    [](const ::testing::TestParamInfo<UnreadableCase>& info) { return std::string(info.param.name); });

// An existing clip is merged field by field. The service's content cannot be opened here, yet that
// must not stop the merge: the local text and file id stay, the larger of 1800000000 and
// 1700000000 remains as the time, and the service's id is taken over.
TEST_F(ServiceClipMergeTest, ExistingClipKeepsItsContentAndLaterTime) {
    HistoryModel local;
    local.set_file_hash(md5String("local text"));
    local.set_content("local text");
    local.set_timestamp(1800000000);
    local.set_file_id(55);
    local.save();

    auto clip = serviceClip("local text");
    clip.key_hash = std::string(64, 'b');  // under a key this machine does not hold
    clip.content = "b3RoZXI=";
    DBKeeper::syncServerHistory(clip);
    const auto saved = row(clip.file_hash);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->content(), "local text");
    EXPECT_EQ(saved->timestamp(), 1800000000);
    EXPECT_EQ(saved->file_id(), 55);
    EXPECT_EQ(saved->history_id(), "online-7");
}

// The sign tells the action, positive for made a favourite and negative for removed; the magnitude
// is its time, and the larger one wins. With local 100 and service -200 the removal wins, leaving
// 0 and no favourite row. With -300 against 200 the local value stays. At 150 against -150 neither
// is later, so the local one is kept.
struct FavouriteCase {
    std::int64_t local;
    std::int64_t service;
    std::int64_t expected;
    bool favouriteRow;
};

class LaterFavouriteActionTest : public ServiceClipMergeTest, public ::testing::WithParamInterface<FavouriteCase> {};

TEST_P(LaterFavouriteActionTest, Wins) {
    const FavouriteCase& c = GetParam();
    // Two cases share the local value 150 and so the same text and hash. That is harmless because
    // the fixture empties the history between them.
    const std::string text = "favourite " + std::to_string(c.local);
    HistoryModel local;
    local.set_file_hash(md5String(text));
    local.set_content(text);
    local.set_favourite(c.local);
    local.save();
    if (c.local > 0) {
        // Saving the same model under the other category adds a second row, which gives the clip
        // the pair of rows a favourite has before the merge.
        local.set_category(kCategoryFavourite);
        local.save();
    }
    auto clip = serviceClip(text);
    clip.favourite = c.service;
    DBKeeper::syncServerHistory(clip);

    const auto history = row(clip.file_hash);
    ASSERT_TRUE(history);
    EXPECT_EQ(history->favourite(), c.expected);
    const auto favourite = row(clip.file_hash, kCategoryFavourite);
    EXPECT_EQ(favourite.has_value(), c.favouriteRow);
    if (favourite) {
        EXPECT_EQ(favourite->favourite(), c.expected);
        // The service's id must reach the favourite row too, whether the merge created that row or
        // found it.
        EXPECT_EQ(favourite->history_id(), "online-7");
    }
}

INSTANTIATE_TEST_SUITE_P(ServiceClipMerge, LaterFavouriteActionTest,
                         ::testing::Values(FavouriteCase{100, -200, 0, false},     // removed on the service later
                                           FavouriteCase{-300, 200, -300, false},  // removed here later
                                           FavouriteCase{0, 150, 150, true},       // made a favourite on the service
                                           FavouriteCase{150, 100, 150, true},     // the local action is later
                                           FavouriteCase{150, -150, 150, true}));  // equal magnitudes keep local

}  // namespace
}  // namespace tessaly
