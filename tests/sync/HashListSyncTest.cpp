// The hash-list sync against the fake's "sync/pull/list" and "sync/pull" calls.
#include "SyncTestSupport.h"
#include "core/Base64.h"
#include "service/endpoints/ServicePublicKey.h"
#include "sync/SyncManager.h"

namespace tessaly::test {
namespace {

using sync::SyncManager;
using sync::TypeOfSync;

class HashListSyncTest : public SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        if (IsSkipped()) return;
        ConfigureManager::sharedInstance().setMaxHistoryCount(10000);
    }
    // `count` clips of another device, "clip 0" ... on the service.
    void serviceHolds(int count, std::int64_t favourite = 0, const std::string& prefix = "clip ") {
        json histories = json::array();
        for (int i = 0; i < count; ++i) {
            const std::string name = prefix + std::to_string(i);
            histories.push_back({{"file_hash", hashOf(name)},
                                 {"content", name},
                                 {"type", "text_txt"},
                                 {"timestamp", 1000 + i},
                                 {"favourite", favourite},
                                 {"device_name", "other"}});
        }
        fake_->post("/_fake/clips/records", {{"email", email_}, {"histories", histories}});
    }
    void runToEnd(TypeOfSync type) {
        SyncManager::sharedInstance().sync(type);
        ASSERT_TRUE(
            waitUntil([&] { return !SyncManager::sharedInstance().isSyncingWithType(sync::rawValueOf(type)); }, 15s));
        ASSERT_TRUE(mainQueueIdle());
    }
    // What the sync left on the main queue has run: a drain finds nothing more.
    static bool mainQueueIdle() {
        return waitUntil([] { return drainMainQueue() == 0; }, 5s);
    }
};

TEST_F(HashListSyncTest, MissingClipsComeInBatchesOfAHundredAllAskedForBeforeTheFirstAnswer) {
    serviceHolds(250);
    storeText({.name = "clip 7", .time = 1007});  // already here
    hold("/sync/pull/");
    SyncManager::sharedInstance().syncWithType(SyncManager::TYPE_NON_FAV);
    EXPECT_TRUE(SyncManager::sharedInstance().isSyncingWithType("non_fav"));
    SyncManager::sharedInstance().syncWithType(SyncManager::TYPE_NON_FAV);  // dropped
    ASSERT_TRUE(waitHeld("/sync/pull/", 3));
    EXPECT_EQ(stats("/sync/pull/").value("served", -1), 0);
    release("/sync/pull/");
    ASSERT_TRUE(waitUntil([] { return !SyncManager::sharedInstance().isSyncingWithType("non_fav"); }, 15s));
    ASSERT_TRUE(mainQueueIdle());

    auto sizes = stats("/sync/pull/")["batch_sizes"].get<std::vector<int>>();
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, std::vector<int>({49, 100, 100}));
    EXPECT_EQ(requestsTo("POST", "/sync/pull/list/"), 1);
    EXPECT_EQ(rowCount("category = 'history'"), 250);
    for (const char* name : {"clip 0", "clip 249"}) {
        EXPECT_EQ(rowOf(name)->content(), name);
        EXPECT_TRUE(contentFileExists(name));
    }
    EXPECT_EQ(fileSteps_, 4);  // after each batch, and at the end
}

TEST_F(HashListSyncTest, EachKindComparesAgainstItsOwnCategory) {
    struct Case {
        const char* name;
        TypeOfSync type;
        std::int64_t serviceFavourite;
        std::string localCategory;
        int batches;
    };
    // A clip counts as present only if it has a row in the category being synced. Three history
    // rows therefore satisfy a non_fav run, but leave all three clips missing for a fav run, and
    // the reverse holds for favourite rows.
    const Case cases[] = {{"everything here already", TypeOfSync::non_fav, 0, kCategoryHistory, 0},
                          {"favourites known here only as history", TypeOfSync::fav, 5, kCategoryHistory, 1},
                          {"history known here only as favourites", TypeOfSync::non_fav, 0, kCategoryFavourite, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearHistory();
        // The case's name goes into the text and so into the hash, which keeps one case's clips
        // from matching another's rows.
        const std::string prefix = std::string(c.name) + " ";
        serviceHolds(3, c.serviceFavourite, prefix);
        for (int i = 0; i < 3; ++i)
            storeText({.name = prefix + std::to_string(i), .time = 10, .category = c.localCategory});
        const int before = requestsTo("POST", "/sync/pull/");
        // Counting from zero, the three cases must end with 1, 3 and 2 file steps.
        fileSteps_ = 0;
        runToEnd(c.type);
        EXPECT_EQ(requestsTo("POST", "/sync/pull/") - before, c.batches);
        // After each batch and at the end; a favourite run starts the favourite loop first,
        // which finds nothing to push and hands over too.
        EXPECT_EQ(fileSteps_, c.batches + 1 + (c.type == TypeOfSync::fav ? 1 : 0));
    }
}

TEST_F(HashListSyncTest, AFailedBatchIsSkippedAndTheOthersMerge) {
    // Two full batches, all in flight at once: whichever the fake answers second fails.
    serviceHolds(200);
    // One request passes and the next one gets the 500, so one batch of 100 merges and the other
    // is lost.
    clipFault("/sync/pull/", "status", 1, 1, 500);
    NotificationLog notes({kDataChangedNotification});
    runToEnd(TypeOfSync::non_fav);
    EXPECT_EQ(rowCount(), 100);
    EXPECT_EQ(notes.count(kDataChangedNotification), 1);
    // One step follows the good batch and one the end of the run; the failed batch adds none.
    EXPECT_EQ(fileSteps_, 2);
    runToEnd(TypeOfSync::non_fav);  // a rerun fetches what is missing
    EXPECT_EQ(rowCount(), 200);
}

// A sync of 250 whose second batch meets a fault merges the other batches, loses nothing here,
// and a rerun without the fault ends with every clip.
TEST_F(HashListSyncTest, AFaultInOneBatchLosesNothingAndARerunCompletes) {
    serviceHolds(250);
    storeText({.name = "local only", .time = 5});
    for (const char* kind : {"status", "close", "cut_protobuf", "non_json", "delay"}) {
        SCOPED_TRACE(kind);
        clearHistory();
        storeText({.name = "local only", .time = 5});
        const int seen = stats("/sync/pull/").value("requests", 0);  // the fake counts for the whole program
        hold("/sync/pull/", seen + 1);                               // the first batch is answered first
        clipFault("/sync/pull/", kind, seen + 1, 1, 500, {}, std::string(kind) == "delay" ? 8000 : 0);
        SyncManager::sharedInstance().sync(TypeOfSync::non_fav);
        ASSERT_TRUE(waitUntil([&] { return rowCount() > 1; }, 10s));
        release("/sync/pull/");
        ASSERT_TRUE(waitUntil([] { return !SyncManager::sharedInstance().isSyncingWithType("non_fav"); }, 20s));
        const auto merged = rowCount() - 1;  // two good batches: 100 and 100, or 100 and 50
        EXPECT_TRUE(merged == 200 || merged == 150) << merged;
        EXPECT_TRUE(rowOf("local only"));
        runToEnd(TypeOfSync::non_fav);
        EXPECT_EQ(rowCount(), 251);
    }
}

// Scripted hash-list answers: the cipher and the public key they carry.
TEST_F(HashListSyncTest, TheAnswersKeyRecordAndPublicKeyAreCheckedFirst) {
    const Bytes oldKey(32, 7);
    const Bytes newKey(32, 9);
    struct Case {
        const char* name;
        bool emptyCipher;       // else a key hash that contradicts ours
        std::string publicKey;  // as sent
        bool vaultKept;
        Bytes storedKey;
    };
    // The contradicting record must come last: it leaves the vault not ready, and nothing in the
    // loop sets the vault up again.
    const Case cases[] = {
        {"an empty key record and a bad public key", true, "not*base64", true, oldKey},
        {"a contradicting key record and a good public key", false, base64Encode(newKey), false, newKey}};
    serviceHolds(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClipUserDefaults::setObject("server_public_key", oldKey);
        SyncPullHashListResponse answer;
        answer.set_code(0);
        for (int i = 0; i < 2; ++i) answer.add_hash_list()->set_file_hash(hashOf("clip " + std::to_string(i)));
        // Taking the mutable cipher makes the record present in the answer even when no field of
        // it is set, which is what the empty case needs.
        auto* cipher = answer.mutable_cipher();
        if (!c.emptyCipher) {
            cipher->set_key_hash(std::string(64, 'e'));
            cipher->set_cipher_hash(std::string(64, 'f'));
            cipher->set_cipher(base64Encode(Bytes(48, 1)));
        }
        answer.set_public_key(c.publicKey);
        // Serialized protobuf is binary and cannot stand in JSON as it is, so it travels to the
        // fake as Base64.
        const std::string bytes = answer.SerializeAsString();
        fake_->post(
            "/_fake/clips/fault",
            {{"route", "/sync/pull/list/"},
             {"kind", "answer"},
             {"body_base64", base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())}});
        const int before = requestsTo("POST", "/sync/pull/");
        runToEnd(TypeOfSync::non_fav);
        EXPECT_EQ(ZeroManager::sharedInstance().state() == ZeroStateReady, c.vaultKept);
        EXPECT_EQ(service::servicePublicKey(), c.storedKey);
        // With the vault kept, the two listed clips are fetched in one batch. With a contradicting
        // key the run ends before it asks for clips, although the new public key has been stored
        // by then.
        EXPECT_EQ(requestsTo("POST", "/sync/pull/") - before, c.vaultKept ? 1 : 0);
    }
}

TEST_F(HashListSyncTest, UnknownKindsAndALockedVaultStartNothing) {
    SyncManager::sharedInstance().syncWithType("NON_FAV");
    EXPECT_FALSE(SyncManager::sharedInstance().isSyncingWithType("NON_FAV"));
    runToEnd(TypeOfSync::none);
    ZeroManager::sharedInstance().cleanKeyDatas();
    SyncManager::sharedInstance().syncWithType("non_fav");
    EXPECT_FALSE(SyncManager::sharedInstance().isSyncingWithType("non_fav"));
    pumpFor(50ms);  // time for a request that must not go
    EXPECT_EQ(requestsTo("POST", "/sync/pull/list/"), 0);
}

}  // namespace
}  // namespace tessaly::test
