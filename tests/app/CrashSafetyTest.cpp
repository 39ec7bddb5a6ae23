// The program killed at random moments, start-up included, while texts are copied with xclip:
// after each restart the clip database still passes both integrity checks, and every text that
// was on the clipboard for a poll interval plus a second while the program ran is stored.
#include "core/Hash.h"
#include "store/db/DatabaseQueue.h"
#include "store/db/FullTextExtension.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kPollInterval = 600ms;  // the monitor's default
constexpr auto kHeld = kPollInterval + 1s + 150ms;
constexpr int kTexts = 300;
constexpr auto kStartUpWait = 30s;

std::string readAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// A child process with the given environment additions; its output goes to `log`.
pid_t spawn(const std::vector<std::string>& command, const std::vector<std::pair<std::string, std::string>>& env,
            const fs::path& log, int extraFd = -1) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    for (const auto& [name, value] : env) {
        if (value.empty())
            ::unsetenv(name.c_str());
        else
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    if (extraFd >= 0) ::dup2(extraFd, 3);
    std::vector<char*> argv;
    for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    std::_Exit(127);
}

void killAndReap(pid_t pid, int signal = SIGKILL) {
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

class CrashSafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tessaly-crash-XXXXXX";
        home_ = ::mkdtemp(pattern);
        // A display of our own: no other test's copies reach this clipboard.
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        xvfb_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "800x600x24", "-nolisten", "tcp"}, {},
                      home_ / "xvfb.log", fds[1]);
        ::close(fds[1]);
        char number[16] = {};
        const ssize_t got = ::read(fds[0], number, sizeof number - 1);
        ::close(fds[0]);
        ASSERT_GT(got, 0) << readAll(home_ / "xvfb.log");
        display_ = ":" + std::string(number, static_cast<std::size_t>(got));
        while (!display_.empty() && display_.back() == '\n') display_.pop_back();
    }
    void TearDown() override {
        if (program_ > 0) killAndReap(program_);
        if (xvfb_ > 0) killAndReap(xvfb_, SIGTERM);
        fs::remove_all(home_);
    }

    // The program with a home of its own; without a Secret Service its secrets go to key files
    // there, so that no other test's keyring items can meet it.
    void launch() {
        program_ = spawn({TESSALY_PROGRAM},
                         {{"HOME", home_.string()},
                          {"DISPLAY", display_},
                          {"XDG_CONFIG_HOME", ""},
                          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
                          {"QT_QPA_PLATFORM", "xcb"}},
                         home_ / "program.log");
        started_ = Clock::now();
        ++launches_;
    }
    bool waitUntilWatching() {
        const std::string marker = "Tessaly is running";  // logged once the monitor has started
        const auto deadline = Clock::now() + kStartUpWait;
        while (Clock::now() < deadline) {
            const std::string log = readAll(home_ / "program.log");
            std::size_t count = 0;
            for (std::size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) ++count;
            if (count >= static_cast<std::size_t>(readyLaunches_ + 1)) {
                ++readyLaunches_;
                return true;
            }
            int status = 0;
            if (::waitpid(program_, &status, WNOHANG) == program_) {
                program_ = 0;
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    void kill() {
        killAndReap(program_);
        program_ = 0;
        ++kills_;
    }

    bool copy(const std::string& text) {
        const std::string command = "DISPLAY=" + display_ + " xclip -selection clipboard -i";
        FILE* xclip = ::popen(command.c_str(), "w");
        if (!xclip) return false;
        std::fwrite(text.data(), 1, text.size(), xclip);
        return ::pclose(xclip) == 0;
    }

    fs::path home_;
    std::string display_;
    pid_t xvfb_ = 0;
    pid_t program_ = 0;
    Clock::time_point started_;
    int launches_ = 0;
    int readyLaunches_ = 0;
    int kills_ = 0;
};

TEST_F(CrashSafetyTest, KilledAtRandomItLosesNothingThatWasOnTheClipboardLongEnough) {
    const unsigned seed = static_cast<unsigned>(std::random_device{}());
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };

    std::vector<std::string> mustBeStored;
    int text = 0;
    int startUpKills = 0;
    while (text < kTexts) {
        launch();
        if (between(0, 3) == 0) {
            // Killed while it starts: opening, keying, checking or copying the database.
            std::this_thread::sleep_for(std::chrono::milliseconds(between(0, 1500)));
            kill();
            ++startUpKills;
            continue;
        }
        ASSERT_TRUE(waitUntilWatching()) << readAll(home_ / "program.log");
        const int texts = between(3, 14);
        for (int i = 0; i < texts && text < kTexts; ++i, ++text) {
            const std::string copied = "crash safety " + std::to_string(text) + " " + std::to_string(random());
            ASSERT_TRUE(copy(copied));
            const bool held = between(0, 2) == 0;
            if (i + 1 == texts) {
                // The kill falls anywhere in this text's time on the clipboard.
                std::this_thread::sleep_for(std::chrono::milliseconds(between(0, 2000)));
                break;
            }
            std::this_thread::sleep_for(held ? kHeld : std::chrono::milliseconds(between(20, 400)));
            if (held) mustBeStored.push_back(copied);
        }
        ++text;
        kill();
    }

    // One more launch repairs or checks what the last kill left, then the program ends.
    launch();
    ASSERT_TRUE(waitUntilWatching()) << readAll(home_ / "program.log");
    killAndReap(program_, SIGTERM);
    program_ = 0;

    // The outside reader: its own connection, keyed from the key file the program made.
    const std::string passphrase = readAll(home_ / ".config" / "Tessaly" / "database.key");
    ASSERT_FALSE(passphrase.empty());
    auto queue = DatabaseQueue::open((home_ / "Library" / "Tessaly" / "clipboard.db").string());
    ASSERT_TRUE(queue);
    std::vector<std::string> missing;
    queue->inDatabase([&](Database& db) {
        db.setKey(Bytes(passphrase.begin(), passphrase.end()));
        registerFullTextWithConnection(db.handle());
        EXPECT_EQ(db.stringForQuery("pragma integrity_check;"), "ok");
        EXPECT_TRUE(db.executeUpdate("INSERT INTO search_fts (search_fts) VALUES ('integrity-check')"))
            << db.lastErrorMessage();
        for (const std::string& copied : mustBeStored) {
            if (db.intForQuery("select count(*) from History where file_hash = ?", {md5String(copied)}).value_or(0) ==
                0) {
                missing.push_back(copied);
            }
        }
    });
    std::printf("crash safety: %d texts, %zu held, %d launches, %d kills (%d during start-up), %zu missing\n", kTexts,
                mustBeStored.size(), launches_, kills_, startUpKills, missing.size());
    EXPECT_TRUE(missing.empty()) << missing.size() << " held copies are missing, the first: " << missing.front() << "\n"
                                 << readAll(home_ / "program.log").substr(0, 20000);
}

}  // namespace
}  // namespace tessaly
