#pragma once

#include "capture/HistoryService.h"
#include "core/Hash.h"
#include "core/Notifications.h"
#include "service/push/PushClipsManager.h"
#include "store/files/ClipFileManager.h"
#include "store/history/DBKeeper.h"
#include "store/paths/PathHelper.h"
#include "sync/FileService.h"
#include "sync/PushLoops.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ClipRows.h"

#include <atomic>

#include <sys/wait.h>
#include <unistd.h>

namespace tessaly::test {

// The device token of another installation of this account: this process's own with the name
// mixed in, so that it is never this installation's and never another test process's (each is a
// client of its own on the run's broker).
inline std::string otherDeviceToken(const std::string& name) { return md5String(deviceToken() + "/" + name); }

// Takes the clip's text, not its hash; when no path can be given, the file counts as absent.
inline bool contentFileExists(const std::string& name) {
    const auto path = PathHelper::getBaseFilePath(hashOf(name));
    return path && std::filesystem::exists(*path);
}

// Every test: logged in to a fresh account of the fake whose vault key is this installation's,
// the history loop's step installed, and the file loop counted.
class SyncTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        if (IsSkipped()) return;
        email_ = "sync-" + std::to_string(getpid()) + "@example.org";
        token_ = "token-" + std::to_string(getpid());
        signIn(token_, "777");
        auto& vault = ZeroManager::sharedInstance();
        const auto keyDict = vault.generateKey("2468");
        ASSERT_TRUE(keyDict);
        vault.makeKeyAvailable();
        drainMainQueue();
        ASSERT_EQ(vault.state(), ZeroStateReady);
        keyDict_ = *keyDict;
        fake_->post(
            "/_fake/accounts",
            {{"email", email_}, {"password", "pw"}, {"user_id", 777}, {"token", token_}, {"key_dict", keyDict_}});
        sync::installHistoryPushStep();
        sync::FileService::install([this] { ++fileSteps_; });
        logStart_ = fake_->log().size();
    }
    void TearDown() override {
        if (fake_) fake_->post("/_fake/clips/release", {{"route", "/push/"}});
        sync::FileService::reset();
        ServiceTest::TearDown();
    }

    // The account's records on the fake, by hash.
    std::map<std::string, json> fakeRecords() {
        std::map<std::string, json> records;
        for (const auto& account : fake_->get("/_fake/accounts"))
            if (account.value("email", "") == email_)
                for (const auto& record : account["records"]) records[record.value("file_hash", "")] = record;
        return records;
    }
    // The fake's request log of this installation since the test began (earlier tests of the
    // program share the installation).
    json log() {
        json all = fake_->log();
        json since = json::array();
        for (std::size_t i = logStart_; i < all.size(); ++i) since.push_back(all[i]);
        return since;
    }
    int requestsTo(const std::string& method, const std::string& path) {
        int count = 0;
        for (const auto& entry : log())
            if (entry.value("method", "") == method && entry.value("path", "") == path) ++count;
        return count;
    }
    json stats(const std::string& route) { return fake_->get("/_fake/clips/stats", "&route=" + route); }
    void clipFault(const std::string& route, const std::string& kind, int after = 0, int count = 1, int status = 500,
                   const std::string& body = {}, int delayMs = 0) {
        fake_->post("/_fake/clips/fault", {{"route", route},
                                           {"kind", kind},
                                           {"after", after},
                                           {"count", count},
                                           {"status", status},
                                           {"body", body},
                                           {"delay_ms", delayMs}});
    }
    void hold(const std::string& route, int after = 0) {
        fake_->post("/_fake/clips/hold", {{"route", route}, {"after", after}});
    }
    void release(const std::string& route) { fake_->post("/_fake/clips/release", {{"route", route}}); }
    bool waitHeld(const std::string& route, int count) {
        return waitUntil([&] { return stats(route).value("held", 0) >= count; });
    }

    // A text clip with its content file; marked for push unless `change` is 0.
    static void storeText(ClipRow row) {
        insertRow(row);
        // Only the hash of the name ties the file to its row; rowOf and contentFileExists compute
        // the same one.
        ClipFileManager::sharedInstance().saveString(row.name, hashOf(row.name));
    }
    // Hash and category select the row together, since one text can have both a history and a
    // favourite row. The existence check keeps a missing row from coming back as a model holding
    // just those two keys.
    static std::optional<HistoryModel> rowOf(const std::string& name, const std::string& category = kCategoryHistory) {
        HistoryModel record;
        record.set_file_hash(hashOf(name));
        record.set_category(category);
        if (!record.isExist()) return std::nullopt;
        record.fetch();
        return record;
    }
    // False also when there is no row, so it does not prove that a push happened.
    static bool marked(const std::string& name) {
        const auto row = rowOf(name);
        return row && row->change_timestamp().value_or(0) > 0;
    }
    // Starts tests/sync_peer as an installation of this account in `home` with the arguments
    // after the login's (see SyncPeer.cpp); answers its process id.
    pid_t startPeer(const std::filesystem::path& home, const std::string& device,
                    const std::vector<std::string>& extra) const {
        const std::string program = std::string(std::getenv("TESSALY_BUILD_DIR")) + "/tests/sync_peer";
        std::vector<std::string> args = {program, "--home", home.string(), "--device", device, "--token", token_};
        args.insert(args.end(), extra.begin(), extra.end());
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> argv;
            for (auto& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            // Reached only when execv fails. _exit ends the child without running the exit
            // handlers copied from the test process, and peerExit then answers 127.
            _exit(127);
        }
        return pid;
    }
    // The peer's exit status; -1 when it did not exit by itself.
    static int peerExit(pid_t pid) {
        // Blocks without pumping this process's main queue.
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Runs the history loop from one trigger until it has gone idle (a sanitizer build on a
    // loaded machine may take long for 50 clips).
    void pushAll() {
        HistoryService::sharedInstance().process();
        EXPECT_TRUE(waitUntil([] { return !HistoryService::sharedInstance().isBusy(); }, 60s))
            << "the history loop never went idle";
        pumpFor(50ms);
    }

    std::string email_;
    std::string token_;
    json keyDict_;
    std::atomic<int> fileSteps_{0};
    std::size_t logStart_ = 0;
};

}  // namespace tessaly::test
