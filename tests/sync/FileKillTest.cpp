// A content-file transfer whose process is killed half-way: the row keeps saying what is not
// done, files/ never holds part of a file, and the next process of the same installation (its
// HOME and its keyring, where the vault key waits) finishes the transfer at its first trigger.
#include "SyncTestSupport.h"
#include "core/Base64.h"
#include "store/files/ClipZip.h"
#include "store/settings/DeviceToken.h"

#include <csignal>

namespace tessaly::test {
namespace {

struct KillCase {
    std::string what;
    bool upload;
    std::string route;
    std::string kind;  // the fake's fault that keeps the transfer open while the process dies
};

std::ostream& operator<<(std::ostream& out, const KillCase& c) { return out << c.what; }

const std::vector<KillCase> kKillCases = {
    {"upload killed half-way through the body", true, "/_storage/upload", "stall"},
    {"upload killed after the storage kept the file, before its answer", true, "/_storage/upload", "hold"},
    {"download killed half-way through the body", false, "/download_file/", "stall"},
};

class FileKillTest : public SyncTest, public ::testing::WithParamInterface<KillCase> {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        if (IsSkipped()) return;
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no session bus with a keyring (run under scripts/with-test-services.sh)";
        // Each case's installations live in a folder of its own: the program's HOME is shared by
        // its cases, and an installation left by the case before would already hold the clip.
        static int caseNumber = 0;
        ++caseNumber;
        root_ = std::filesystem::path(std::getenv("HOME")) / ("kill-case-" + std::to_string(caseNumber));
        std::filesystem::create_directories(root_);
        keyFile_ = (root_ / "key-dict.json").string();
        std::ofstream(keyFile_) << keyDict_.dump();
        // The vault key item of the run's keyring is named by the user: one of this case's own.
        userId_ = std::to_string(800'000'000 + getpid() * 16 + caseNumber);
    }

    // An installation in `home` with its secrets in the session's keyring; the vault key is
    // unlocked with the PIN only when `unlock` says so, else it must be found in the keyring.
    pid_t start(const std::filesystem::path& home, bool unlock, std::vector<std::string> extra) const {
        std::vector<std::string> args = {"--user", userId_, "--keyring"};
        if (unlock) args.insert(args.end(), {"--key-dict", keyFile_, "--pin", "2468"});
        args.insert(args.end(), extra.begin(), extra.end());
        return startPeer(home, deviceToken(), args);
    }
    std::filesystem::path newHome(const std::string& name) const {
        const auto home = root_ / name;
        std::filesystem::create_directories(home);
        return home;
    }
    json objects() { return fake_->get("/_fake/objects"); }
    int held(const std::string& route) { return objects()["held"].value(route, 0); }
    std::optional<std::string> storedObject(const std::string& hash) {
        const json stored = objects()["objects"];
        if (!stored.contains(hash)) return std::nullopt;
        const auto bytes = base64Decode(stored[hash].get<std::string>());
        if (!bytes) return std::string("<not base64>");
        return std::string(bytes->begin(), bytes->end());
    }
    std::string decrypted(const std::string& path) {
        const auto plain = root_ / "decrypted";
        std::filesystem::remove(plain);
        if (!ZeroManager::sharedInstance().decryptFileFrom(path, plain.string())) return "<does not decrypt>";
        return readFile(plain.string());
    }
    std::string unzipped(const std::string& path) {
        const auto plain = root_ / "unzipped";
        std::filesystem::remove(plain);
        if (!clip_zip::extractEntries(path, plain.string())) return "<not an archive>";
        return readFile(plain.string());
    }

    std::filesystem::path root_;
    std::string keyFile_;
    std::string userId_;
};

// Bytes that look like a PNG image, large enough to be half-way through for a while.
std::string imageBytes(std::size_t size) {
    std::string bytes = "\x89PNG\r\n\x1a\n";
    std::uint32_t state = 12345;
    while (bytes.size() < size) {
        state = state * 1664525u + 1013904223u;
        bytes += static_cast<char>(state >> 24);
    }
    return bytes;
}

TEST_P(FileKillTest, TheNextProcessFinishesWhatAKilledOneLeftHalfDone) {
    const KillCase& c = GetParam();
    const std::string name = "killed image";
    const std::string bytes = imageBytes(2'000'000);
    const std::string hash = md5Data(bytes.data(), bytes.size());  // an image is named by its bytes
    const auto image = root_ / name;
    std::ofstream(image, std::ios::binary) << bytes;
    const auto home = newHome("installation");
    const auto data = dataRoot(home);
    const auto encryptedName = md5String(hash + "+" + *ZeroManager::sharedInstance().currentKeyHash());

    // A download needs the file on the service first: another installation of the account
    // uploads it, and this one learns of the clip through a hash-list sync.
    if (!c.upload) {
        ASSERT_EQ(peerExit(start(newHome("uploader"), true, {"--image", image.string(), "--push", "--file-loop"})), 0);
    }
    const std::vector<std::string> firstRun =
        c.upload ? std::vector<std::string>{"--image", image.string(), "--push", "--file-loop"}
                 : std::vector<std::string>{"--sync", "--file-loop"};
    const int requestsBefore = objects()["requests"].value(c.route, 0);
    fake_->post("/_fake/objects/fault", {{"route", c.route}, {"kind", c.kind}, {"count", 1}, {"delay_ms", 4000}});

    const pid_t first = start(home, true, firstRun);
    const auto temporary = data / "tmp" / hash;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (held(c.route) == 0) return false;
            // Part of the download has reached the disk, wherever it is written.
            const auto partial = [&](const std::filesystem::path& path) {
                std::error_code gone;  // the process may be moving it meanwhile
                const auto size = std::filesystem::file_size(path, gone);
                return !gone && size > 0;
            };
            return c.upload || partial(temporary) || partial(data / "files" / hash);
        },
        15s))
        << "the transfer never got half-way";
    kill(first, SIGKILL);
    EXPECT_EQ(peerExit(first), -1);

    if (c.upload) {
        EXPECT_EQ(storedObject(hash).has_value(), c.kind == "hold") << "the storage keeps only a whole body";
    } else {
        EXPECT_FALSE(std::filesystem::exists(data / "files" / hash)) << "part of a file in files/";
    }

    const auto rowsFile = root_ / "rows.json";
    ASSERT_EQ(peerExit(start(home, false, {"--file-loop", "--rows", rowsFile.string()})), 0);
    const json rows = json::parse(readFile(rowsFile.string()));
    const json before = rows["before"][hash];
    const json after = rows["after"][hash];
    if (c.upload) {
        EXPECT_EQ(before.value("file_ready", -1), 0) << "marked as on the service without its answer";
        EXPECT_EQ(after.value("file_ready", -1), 1);
        // What the storage keeps is exactly what this installation sent: its zip copy, encrypted.
        const auto object = storedObject(hash);
        ASSERT_TRUE(object);
        const auto sent = data / "encrypts" / encryptedName;
        EXPECT_EQ(md5String(*object), md5String(readFile(sent.string())));
        EXPECT_EQ(md5String(decrypted(sent.string())), md5String(readFile((data / "zips" / hash).string())));
        EXPECT_EQ(md5String(unzipped((data / "zips" / hash).string())), md5String(bytes));
    } else {
        EXPECT_EQ(before.value("local_file_ok", -1), 0) << "marked as here without its file";
        EXPECT_EQ(after.value("local_file_ok", -1), 1);
        EXPECT_EQ(md5String(readFile((data / "files" / hash).string())), md5String(bytes))
            << "not the bytes of the clip";
        EXPECT_FALSE(std::filesystem::exists(temporary));
    }
    EXPECT_EQ(objects()["requests"].value(c.route, 0), requestsBefore + 2) << "the killed transfer and its finish";
}

INSTANTIATE_TEST_SUITE_P(Transfers, FileKillTest, ::testing::ValuesIn(kKillCases),
                         [](const ::testing::TestParamInfo<KillCase>& info) {
                             return std::string(info.param.upload ? "Upload" : "Download") +
                                    (info.param.kind == "stall" ? "Stalled" : "Held");
                         });

}  // namespace
}  // namespace tessaly::test
