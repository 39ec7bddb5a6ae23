/*
 * Changes the login token through ConfigureManager and checks what that leaves in the keychain,
 * the settings, the History table, the clip files, the key-value store and the queue of
 * notifications. SetUp empties the table, installs a key-value store with a known key and then
 * renews the manager, so a test starts logged out. Results are read twice where it matters: from
 * the manager, and from the storage beneath it. Calling freshManager() stands for the next launch,
 * because the manager then has to load its state again. Notifications wait until
 * drainNotifications() runs, which lets a test look at the state between a change and its
 * delivery.
 */
#include "LoginFixture.h"
#include "platform/memory/MemoryKeychain.h"
#include "store/db/DBFetcher.h"
#include "store/history/DBKeeper.h"
#include "store/history/HistoryLimits.h"
#include "store/history/HistoryModel.h"
#include "store/kv/EncryptStore.h"
#include "store/paths/PathHelper.h"
#include "store/settings/ClipUserDefaults.h"
#include "store/settings/Config.h"
#include "tests/support/StoreTestEnvironment.h"

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// Two different names, so the files of the text clip and those of the file clip do not share a
// path in the common files folder.
const std::string kTextHash = "0123456789abcdef0123456789abcdef";
const std::string kFileHash = "fedcba9876543210fedcba9876543210";
// Service and account of the token's keychain item. The account is spelled like the settings key
// that the migration test fills, but the two are separate places.
constexpr const char* kService = "velmora.login";
constexpr const char* kAccount = "loginUserToken";

// Registered while statics are initialised, before the tests run. Googletest takes ownership of
// the environment, so nothing here deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::ClipDatabaseEnvironment);

// Counts rows of both categories together, so a favourite left behind shows up too. A query
// without a value reads as 0.
std::int64_t rowCount() {
    std::int64_t count = 0;
    DBObject::inDatabase([&](Database& db) { count = db.intForQuery("select count(*) from History").value_or(0); });
    return count;
}

// A refused path has no value, and value() then throws, so the test fails here instead of going on
// with a file that was not made.
void touch(const std::optional<std::string>& path) { std::ofstream(path.value()) << "content"; }

// Reads the keychain past the manager, so a token that is merely cached in memory is not mistaken
// for a stored one. A missing item gives a marker text, which keeps it distinct from a stored
// empty token.
std::string keychainToken() {
    const auto stored = platform::Keychain::shared().read(kService, kAccount);
    return stored ? toString(*stored) : std::string("<none>");
}

// A text clip in both categories and a file clip that travelled encrypted, with all their files.
struct StoredClips {
    // Six paths: two belonging to the text clip and four to the file clip, spread over the files,
    // previews, zips and encrypts folders.
    std::vector<std::string> paths;

    // Saves three rows, the number the tests compare rowCount() with: the text once per category,
    // both rows sharing one hash and so one set of files, and the file clip once.
    StoredClips() {
        for (const char* category : {kCategoryHistory, kCategoryFavourite}) {
            HistoryModel text;
            text.set_file_hash(kTextHash);
            text.set_content("title");
            text.set_category(category);
            text.save();
        }
        HistoryModel file;
        file.set_file_hash(kFileHash);
        file.set_content("report.pdf");
        file.set_type("file_pdf+zip+enc");
        file.set_file_name("report.pdf");
        file.set_key_hash("key-hash");
        file.save();
        paths = {*PathHelper::getBaseFilePath(kTextHash),        *PathHelper::getPreviewsFilePath(kTextHash + ".txt"),
                 *PathHelper::getBaseFilePath(kFileHash),        *PathHelper::getZipsFilePath(kFileHash),
                 *PathHelper::getPreviewsFilePath("report.pdf"), *PathHelper::getEncFilePath(*file.encryptFileName())};
        // Asking PathHelper for a path has already created its folder, so the files can be written
        // straight away.
        for (const auto& path : paths) touch(path);
    }
    // This and allFilesLeft() are not opposites. With five of the six files present this is true
    // and the other false, so a wipe is proved by this one being false and an untouched store by
    // the other being true.
    bool anyFileLeft() const {
        for (const auto& path : paths)
            if (fs::exists(path)) return true;
        return false;
    }
    bool allFilesLeft() const {
        for (const auto& path : paths)
            if (!fs::exists(path)) return false;
        return true;
    }
};

class LoginStateTest : public test::LoginFixture {
protected:
    // The manager is renewed last, so it starts on the emptied table and with the key-value store
    // already installed.
    void SetUp() override {
        LoginFixture::SetUp();
        DBObject::inDatabase([](Database& db) { db.executeUpdate("delete from History"); });
        // The fixed key matters: a test that replaces this store can open the same file again with
        // the same 32 bytes and read what was written.
        EncryptStore::install(
            std::make_unique<EncryptStore>(PathHelper::getDataFilePath("KVStore.db").value(), Bytes(32, 7)));
        freshManager();
    }
};

// Sets the token first and the id after it, as a log-in does. A notification posted synchronously
// from the token setter would reach the observer before the id exists; the queued one finds "42".
TEST_F(LoginStateTest, LogInKeepsTheTokenInTheKeychainAndPostsOnTheMainQueue) {
    auto& manager = ConfigureManager::sharedInstance();
    // Stays empty if the observer is not called, so the comparison with "42" covers delivery as
    // well as timing.
    std::optional<std::string> idSeenByObserver;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        kUserLoginedNotification, [&](const platform::Notification&) { idSeenByObserver = manager.loginUserId(); });

    manager.setLoginUserToken("token-1");
    manager.setLoginUserId("42");
    manager.setLoginUserEmail("user@example.org");
    EXPECT_TRUE(manager.isLogined());
    EXPECT_EQ(manager.loginUserToken(), "token-1");
    EXPECT_EQ(keychainToken(), "token-1");
    EXPECT_TRUE(delivered_.empty()) << "posted asynchronously";

    EXPECT_EQ(drainNotifications(), std::vector<std::string>{kUserLoginedNotification});
    EXPECT_EQ(idSeenByObserver, "42") << "the id set right after the token is in place for observers";
    EXPECT_EQ(ClipUserDefaults::stringForKey("loginUserId"), "42");
    EXPECT_EQ(ClipUserDefaults::stringForKey("loginUserEmail"), "user@example.org");
    // The id and the email belong in the settings, the token does not.
    EXPECT_FALSE(ClipUserDefaults::objectForKey("loginUserToken"));

    EXPECT_TRUE(freshManager().isLogined()) << "the next launch starts logged in";
    EXPECT_EQ(ConfigureManager::sharedInstance().loginUserId(), "42");
    // The observer holds references to locals of this test, so it must be gone before they are.
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

// Log-out has an order to keep: the vault cleaner needs the user id, so it has to run before the
// id, the rows and the last clip are cleared. The cleaner installed here takes a snapshot in the
// middle of the log-out, and the checks after it look at the end state.
TEST_F(LoginStateTest, LogOutWipesEverythingInOrder) {
    logIn("token-1", "42");
    ConfigureManager& manager = ConfigureManager::sharedInstance();
    // The key word is the counterpart to what is wiped: it must still be there after the log-out.
    manager.addNewWord("secret");
    Config::sharedInstance().setLastClipHashWithHashValue(kTextHash, 0);
    const StoredClips clips;
    ASSERT_EQ(rowCount(), 3);

    // The initial values differ from the expected ones, so a cleaner that is not called fails the
    // checks instead of passing by default.
    struct SeenByCleaner {
        std::optional<std::string> userId;
        std::int64_t rows = -1;
        bool lastClipKept = false;
        int calls = 0;
    } seen;
    VaultPort::install({.cleanKeyInfo = [&] {
        seen.userId = ConfigureManager::sharedInstance().loginUserId();
        seen.rows = rowCount();
        seen.lastClipKept = !Config::sharedInstance().getLastClipHash().isEmpty();
        ++seen.calls;
    }});

    manager.setLoginUserToken(std::nullopt);

    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.userId, "42") << "the vault key is wiped while the user id is still set";
    EXPECT_EQ(seen.rows, 3) << "before the clips are deleted";
    EXPECT_TRUE(seen.lastClipKept) << "before the last clip is forgotten";

    EXPECT_FALSE(manager.isLogined());
    EXPECT_FALSE(manager.loginUserToken());
    EXPECT_FALSE(manager.loginUserId());
    EXPECT_FALSE(manager.loginUserEmail());
    EXPECT_EQ(keychainToken(), "<none>");
    EXPECT_EQ(rowCount(), 0) << "favourites go too";
    EXPECT_FALSE(clips.anyFileLeft());
    EXPECT_TRUE(Config::sharedInstance().getLastClipHash().isEmpty());
    EXPECT_FALSE(ClipUserDefaults::objectForKey("loginUserId"));
    EXPECT_FALSE(ClipUserDefaults::objectForKey("loginUserEmail"));
    EXPECT_EQ(manager.customKeyWords(), std::vector<std::string>{"secret"});
    EXPECT_TRUE(ClipUserDefaults::objectForKey("userKeyWords"));

    EXPECT_TRUE(delivered_.empty()) << "posted asynchronously";
    // The comparison is exact and ordered: the log-out comes first, then the zero change, and
    // nothing is left over from logIn().
    EXPECT_EQ(drainNotifications(), (std::vector<std::string>{kUserLogoutedNotification, kZeroChangedNotification}));
    EXPECT_FALSE(freshManager().isLogined()) << "the next launch starts logged out";
}

// What triggers the wipe is the step from logged in to logged out, not the empty value itself.
// With no user, both nullopt and "" leave rows, files, last clip and vault key alone; the same ""
// after logIn() removes the three rows and calls the cleaner once.
TEST_F(LoginStateTest, ClearingWhileLoggedOutChangesNothing) {
    int cleanerCalls = 0;
    VaultPort::install({.cleanKeyInfo = [&] { ++cleanerCalls; }});
    Config::sharedInstance().setLastClipHashWithHashValue(kTextHash, 0);
    const StoredClips clips;

    auto& manager = ConfigureManager::sharedInstance();
    manager.setLoginUserToken(std::nullopt);
    manager.setLoginUserToken("");
    EXPECT_EQ(rowCount(), 3);
    EXPECT_TRUE(clips.allFilesLeft());
    EXPECT_EQ(Config::sharedInstance().getLastClipHash().getHashValue(), kTextHash);
    EXPECT_EQ(cleanerCalls, 0);
    EXPECT_TRUE(drainNotifications().empty());

    logIn("token-1", "42");
    manager.setLoginUserToken("");
    EXPECT_EQ(rowCount(), 0) << "an empty token logs a logged-in user out";
    EXPECT_EQ(cleanerCalls, 1);
}

// Plays three launches. In the first, the token is only in the settings and moves to the keychain;
// in the second, it is only in the keychain; in the third, both places hold one, and the
// keychain's "legacy-token" beats the settings' "stale-token".
TEST_F(LoginStateTest, LegacySettingsTokenMovesIntoTheKeychainOnce) {
    ClipUserDefaults::setString("loginUserToken", "legacy-token");
    ClipUserDefaults::setString("loginUserId", "42");
    auto& moved = freshManager();
    EXPECT_EQ(moved.loginUserToken(), "legacy-token");
    EXPECT_EQ(moved.loginUserId(), "42");
    EXPECT_EQ(keychainToken(), "legacy-token");
    EXPECT_FALSE(ClipUserDefaults::objectForKey("loginUserToken"));
    EXPECT_TRUE(drainNotifications().empty()) << "starting logged in is no log-in";

    EXPECT_EQ(freshManager().loginUserToken(), "legacy-token") << "read back from the keychain";

    ClipUserDefaults::setString("loginUserToken", "stale-token");
    EXPECT_EQ(freshManager().loginUserToken(), "legacy-token") << "the keychain item wins";
    EXPECT_EQ(keychainToken(), "legacy-token");
    EXPECT_FALSE(ClipUserDefaults::objectForKey("loginUserToken")) << "and the stale copy leaves the settings";
}

// A keychain that refuses every item, as a locked or broken one does.
class RefusingKeychain final : public platform::Keychain {
public:
    // Finds nothing either, so a token that the manager still returns after a refused write cannot
    // have come from the keychain.
    std::optional<Bytes> read(const std::string&, const std::string&) override { return std::nullopt; }
    bool write(const std::string&, const std::string&, const Bytes&) override { return false; }
    bool remove(const std::string&, const std::string&) override { return false; }
    bool isPersistent() const override { return true; }
};

// Sends three tokens down three routes: moved from the settings, set by a log-in, and refused by
// the keychain. Afterwards the settings file and the captured log are searched for each of them.
TEST_F(LoginStateTest, TokenNeverReachesTheSettingsFileOrTheLog) {
    const fs::path settingsFile = fs::path(PathHelper::getTmpDir()) / "settings.json";
    // A store backed by a real file, so the test can read the bytes on disk instead of asking the
    // settings interface.
    platform::SettingsStore::install(platform::makeFileSettingsStore(settingsFile));
    std::ostringstream log;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
    auto logger = spdlog::default_logger();
    const auto previousLevel = logger->level();
    // The extra sink and the trace level catch even the most detailed messages, where a token
    // would most easily slip through.
    logger->sinks().push_back(sink);
    logger->set_level(spdlog::level::trace);

    // This puts the first token into the settings on purpose. The final search therefore also
    // proves that the migration removes it from the file again.
    ClipUserDefaults::setString("loginUserToken", "legacy-token-value");
    freshManager();
    logIn("live-token-value", "42");
    ConfigureManager::sharedInstance().setLoginUserToken(std::nullopt);
    platform::Keychain::install(std::make_unique<RefusingKeychain>());
    logIn("refused-token-value", "43");
    EXPECT_EQ(ConfigureManager::sharedInstance().loginUserToken(), "refused-token-value")
        << "a refused token is kept for this run";
    ConfigureManager::sharedInstance().setLoginUserToken(std::nullopt);

    // The sink was added last, so pop_back() removes exactly that one. It refers to the local
    // stream and must not stay in the default logger after the test.
    logger->sinks().pop_back();
    logger->set_level(previousLevel);
    std::ifstream in(settingsFile);
    const std::string settings((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty or unreadable file would let the searches below succeed without proving anything.
    // The check for "refused" does the same for the log.
    ASSERT_FALSE(settings.empty());
    EXPECT_NE(log.str().find("refused"), std::string::npos) << "the refusal is logged";
    for (const char* token : {"legacy-token-value", "live-token-value", "refused-token-value"}) {
        EXPECT_EQ(settings.find(token), std::string::npos) << token;
        EXPECT_EQ(log.str().find(token), std::string::npos) << token;
    }
}

// The limit is stored under a key that ends in the user id, so it outlasts a log-out and does not
// pass to another user. Without a user or without a stored choice the answer is 35.
TEST_F(LoginStateTest, HistoryCountIsChosenPerUserAndSurvivesLogOut) {
    auto& manager = ConfigureManager::sharedInstance();
    EXPECT_EQ(manager.maxHistoryCount(), 35);
    manager.setMaxHistoryCount(1000);
    EXPECT_EQ(manager.maxHistoryCount(), 35) << "nothing is stored while logged out";

    logIn("token-1", "history-user");
    EXPECT_EQ(manager.maxHistoryCount(), 35);
    manager.setMaxHistoryCount(1000);
    EXPECT_EQ(manager.maxHistoryCount(), 1000);
    EXPECT_EQ(HistoryLimits::maxHistoryCount(), 1000) << "the history queries trim to the chosen limit";
    // Reads the entry by its full key, which pins the key's format: changing it would lose the
    // limits users have already chosen.
    const auto stored = EncryptStore::getObject("max_history_count_history-user");
    ASSERT_TRUE(stored && stored->integer());
    EXPECT_EQ(*stored->integer(), 1000);

    manager.setLoginUserToken(std::nullopt);
    EXPECT_EQ(manager.maxHistoryCount(), 35);
    logIn("token-2", "history-user");
    EXPECT_EQ(manager.maxHistoryCount(), 1000);
    // This user has no entry of their own, so the 1000 chosen by "history-user" must not show
    // here.
    logIn("token-3", "another-user");
    EXPECT_EQ(manager.maxHistoryCount(), 35);
    manager.setMaxHistoryCount(0);
    EXPECT_EQ(manager.storeHistoryCount(), 35) << "a stored 0 reads as no choice";

    EXPECT_EQ(ConfigureManager::historyCountList(),
              (std::vector<std::int32_t>{5, 10, 35, 100, 200, 500, 1000, 2000, 5000, 10000}));
    // 15 * 1024 * 1024 bytes, that is 15 MiB.
    EXPECT_EQ(manager.maxFileSize(), 15728640);
}

// The store key could not be read at start-up (a keyring that was locked or silent).
TEST_F(LoginStateTest, AnUnreadableLimitTrimsNothing) {
    auto& manager = ConfigureManager::sharedInstance();
    logIn("token-1", "history-user");
    manager.setMaxHistoryCount(1000);
    // Same file, but no key: the 1000 is still stored and merely cannot be read. The answer has to
    // be "unknown" and not the default of 35, because trimming to a default would delete clips the
    // user chose to keep.
    EncryptStore::install(
        std::make_unique<EncryptStore>(PathHelper::getDataFilePath("KVStore.db").value(), std::nullopt));
    EXPECT_EQ(manager.knownMaxHistoryCount(), std::nullopt);
    // Forty clips are five more than the default of 35, so a cleanup that fell back to it would be
    // noticed.
    for (int i = 0; i < 40; ++i) {
        HistoryModel clip;
        // Room for 32 hex digits and the terminator; padding i + 1 to full width gives every clip
        // its own hash.
        char hash[33];
        std::snprintf(hash, sizeof hash, "%032x", i + 1);
        clip.set_file_hash(hash);
        clip.set_content("clip");
        clip.set_timestamp(1700000000 + i);
        clip.save();
    }
    EXPECT_TRUE(DBKeeper::cleanupDatabase(kCategoryHistory).empty());
    EXPECT_EQ(rowCount(), 40);

    // With the key back the limit reads 1000 again, so the time without it did not overwrite the
    // entry.
    EncryptStore::install(
        std::make_unique<EncryptStore>(PathHelper::getDataFilePath("KVStore.db").value(), Bytes(32, 7)));
    EXPECT_EQ(manager.knownMaxHistoryCount(), 1000);
}

// One thread changes the login fields while four read them, and a value that no writer ever set
// counts as torn.
TEST_F(LoginStateTest, LoginFieldsReadWholeFromOtherThreadsWhileTheyChange) {
    auto& manager = ConfigureManager::sharedInstance();
    // The two tokens differ in length and in every character, so a mixture of both equals neither.
    // An absent token is allowed, since the last step logs out.
    const std::vector<std::string> tokens = {std::string(64, 'a'), std::string(300, 'b')};
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                const auto token = manager.loginUserToken();
                if (token && *token != tokens[0] && *token != tokens[1]) ++torn;
                const auto pattern = manager.keyWordsRegPattern();
                // Searching backwards from position 0 tests just the prefix. The words behind it
                // change as the writer goes on.
                if (pattern.rfind("名|卡", 0) != 0) ++torn;
                (void)manager.loginUserId();
                (void)manager.isLogined();
            }
        });
    // A round adds one word and removes one, so the list changes all the time without growing.
    for (int round = 0; round < 200; ++round) {
        manager.setLoginUserToken(tokens[static_cast<std::size_t>(round % 2)]);
        manager.setLoginUserId(std::to_string(round));
        manager.addNewWord("w" + std::to_string(round));
        manager.removeKeyWordAtIndex(0);
    }
    // The log-out happens while the readers are still running, so the wipe is part of the race
    // too. The readers are stopped and joined after it.
    manager.setLoginUserToken(std::nullopt);
    stop = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace tessaly
