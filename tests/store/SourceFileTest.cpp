#include "core/Hash.h"
#include "store/files/SourceFile.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kLimit = 15728640;

std::string refusalName(std::optional<SourceFile::Refusal> refusal) {
    if (!refusal) return "opened";
    switch (*refusal) {
    case SourceFile::Refusal::CannotOpen: return "cannot open";
    case SourceFile::Refusal::NotRegular: return "not regular";
    case SourceFile::Refusal::PseudoFileSystem: return "pseudo file system";
    case SourceFile::Refusal::TooLarge: return "too large";
    }
    return "?";
}

std::string openedAs(const fs::path& path, std::uint64_t limit = kLimit) {
    SourceFile::Refusal refusal{};
    const auto file = SourceFile::open(path.string(), limit, &refusal);
    return file ? refusalName(std::nullopt) : refusalName(refusal);
}

// A regular file in /dev, when /dev is the kernel's devtmpfs and we may write there: removed again.
class FileInDevtmpfs {
public:
    FileInDevtmpfs() {
        std::ifstream mounts("/proc/self/mountinfo");
        std::string line;
        bool devtmpfs = false;
        while (std::getline(mounts, line))
            devtmpfs |= line.find(" /dev ") != std::string::npos && line.find(" - devtmpfs ") != std::string::npos;
        if (!devtmpfs || ::access("/dev", W_OK) != 0) return;
        path_ = "/dev/.tessaly-source-test-" + std::to_string(::getpid());
        std::ofstream(path_) << "not content";
    }
    ~FileInDevtmpfs() {
        if (!path_.empty()) fs::remove(path_);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

TEST(SourceFileTest, OnlyARegularFileOnARealFileSystemWithinTheLimitIsOpened) {
    TempFolder folder;
    const fs::path regular = folder.path() / "report.txt";
    std::ofstream(regular) << "report";
    const fs::path fifo = folder.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path large = folder.path() / "large.bin";
    { std::ofstream create(large); }
    fs::resize_file(large, kLimit + 1);

    const struct {
        fs::path path;
        const char* expected;
    } cases[] = {
        {regular, "opened"},
        {folder.path() / "missing", "cannot open"},
        {folder.path(), "not regular"},
        {fifo, "not regular"},  // answered at once: nobody writes to it
        {"/dev/null", "not regular"},
        {large, "too large"},
        {"/proc/self/environ", "pseudo file system"},
        {"/proc/self/maps", "pseudo file system"},
        {"/sys/kernel/uevent_seqnum", "pseudo file system"},
    };
    for (const auto& c : cases) {
        if (!fs::exists(c.path) && c.path.string().starts_with("/sys")) continue;
        EXPECT_EQ(openedAs(c.path), c.expected) << c.path;
    }

    const FileInDevtmpfs inDev;
    if (!inDev.path().empty()) {
        EXPECT_EQ(openedAs(inDev.path()), "pseudo file system");
    }
}

TEST(SourceFileTest, HashAndBytesComeFromTheFileOpenedNotFromWhatThePathNamesLater) {
    TempFolder folder;
    const fs::path path = folder.path() / "report.txt";
    std::ofstream(path) << "the bytes opened";
    const auto file = SourceFile::open(path.string(), kLimit);
    ASSERT_TRUE(file);
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(file->md5(), md5String("the bytes opened"));
    const auto bytes = file->read();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "the bytes opened");
    EXPECT_EQ(file->md5(), md5String("the bytes opened")) << "a second read starts from the start again";
}

TEST(SourceFileTest, AFileThatGrowsBeyondTheLimitAfterOpeningIsNotRead) {
    TempFolder folder;
    const fs::path path = folder.path() / "growing.log";
    std::ofstream(path) << std::string(16, 'x');
    const auto file = SourceFile::open(path.string(), 16);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->md5());
    std::ofstream(path, std::ios::app) << "y";
    EXPECT_FALSE(file->md5());
    EXPECT_FALSE(file->read());
}

}  // namespace
}  // namespace tessaly
