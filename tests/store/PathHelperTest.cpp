/*
 * Checks where PathHelper puts the program's folders, when they appear on disk and who may read
 * them, and that the logger writes into one of them. Each test gets its own temporary home, and
 * results are compared with root_, the data root inside it. Tightening old permissions takes two
 * calls in turn: makeDataFolderPrivate() handles the root and the folders directly in it, then
 * makeOlderFilesPrivateOnce() walks everything below and leaves a marker so that it does not walk
 * again.
 */
#include "store/desktop/CLogger.h"
#include "store/paths/PathHelper.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <sys/stat.h>
#include <fstream>
#include <set>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// Lists one level, by name. A set makes the comparison independent of the order in which the file
// system returns entries.
std::set<std::string> entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Modes 0700 for folders and 0600 for files.
constexpr auto kOwnerOnlyFolder = fs::perms::owner_all;
constexpr auto kOwnerOnlyFile = fs::perms::owner_read | fs::perms::owner_write;

class PathHelperTest : public ::testing::Test {
protected:
    // Under this mask a plainly created folder gets 0755 and a file 0644. Owner-only modes found
    // by the tests must therefore come from the code and not from a strict environment.
    void SetUp() override {
        ::umask(022);  // what most desktops run with
        home_ = test::makeTempHome();
        // Just a path at this point: the root does not exist until PathHelper is asked for
        // something, and two tests rely on that.
        root_ = test::dataRoot(home_);
    }
    void TearDown() override { fs::remove_all(home_); }
    fs::path home_;
    fs::path root_;
};

// Folders are made on demand: first "files" alone, then "logs" once it is asked for. The file
// itself is not created, only the folder that will hold it.
TEST_F(PathHelperTest, FirstRequestCreatesRootAndThatFolderOnly) {
    const auto path = PathHelper::getBaseFilePath("0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, (root_ / "files" / "0123456789abcdef0123456789abcdef").string());
    EXPECT_EQ(entries(root_), std::set<std::string>{"files"});
    EXPECT_FALSE(fs::exists(*path));
    EXPECT_EQ(PathHelper::getLogFilePath(), (root_ / "logs").string());
    EXPECT_EQ(entries(root_), (std::set<std::string>{"files", "logs"}));
}

TEST_F(PathHelperTest, EveryFolderHasItsName) {
    // Building the table calls the getters, so the folders exist by the time the loop looks for
    // them. An empty name stands for the root.
    const std::pair<std::string, std::string> table[] = {
        {PathHelper::getBaseAppLibraryPath(), ""},
        {PathHelper::getBaseFilePath(), "files"},
        {PathHelper::getZipsFilePath(), "zips"},
        {PathHelper::getEncFilePath(), "encrypts"},
        {PathHelper::getPreviewsFilePath(), "previews"},
        {PathHelper::getDataFilePath(), "datas"},
        {PathHelper::getBackupFilePath(), "backups"},
        {PathHelper::getLogFilePath(), "logs"},
        {PathHelper::getTmpDir(), "tmp"},
        {PathHelper::getPluginsBaseDir(), "plugins"},
        {PathHelper::getPluginsPackageCachePath(), "plugin_cache"},
    };
    for (const auto& [path, name] : table) {
        EXPECT_EQ(path, name.empty() ? root_.string() : (root_ / name).string());
        EXPECT_TRUE(fs::is_directory(path)) << path;
    }
}

TEST_F(PathHelperTest, FoldersAreTheOwnersOnlyFromTheStart) {
    for (const std::string& folder : {PathHelper::getBaseAppLibraryPath(), PathHelper::getBaseFilePath(),
                                      PathHelper::getLogFilePath(), PathHelper::getPluginsBaseDir()}) {
        EXPECT_EQ(fs::status(folder).permissions(), kOwnerOnlyFolder) << folder;
    }
}

TEST_F(PathHelperTest, LaunchTightensWhatOlderReleasesLeft) {
    // Lies beside the data root and is reached through a link from inside it. Changing a mode
    // follows links by default, so a careless walk would alter this file.
    const fs::path outside = home_ / "outside.txt";
    std::ofstream(outside) << "not ours";
    fs::permissions(outside, fs::perms(0644));
    // The folder "datas" is not listed because create_directories makes it on the way to "deeper",
    // with mode 0755 from the umask.
    for (const fs::path& folder : {root_, root_ / "files", root_ / "datas" / "deeper"}) {
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms(0755));
    }
    for (const fs::path& file : {root_ / "clipboard.db", root_ / "files" / "0123456789abcdef0123456789abcdef",
                                 root_ / "datas" / "deeper" / "index.db"}) {
        std::ofstream(file) << "x";
        fs::permissions(file, fs::perms(0644));
    }
    fs::create_symlink(outside, root_ / "files" / "link");

    // The quick step: it closes the root and its direct folders, which already keeps other users
    // from reaching the files below, and leaves the files' own modes alone.
    PathHelper::makeDataFolderPrivate();
    for (const fs::path& folder : {root_, root_ / "files", root_ / "datas"}) {
        EXPECT_EQ(fs::status(folder).permissions(), kOwnerOnlyFolder) << "at launch: " << folder;
    }
    EXPECT_EQ(fs::status(root_ / "clipboard.db").permissions(), fs::perms(0644)) << "files wait for the walk";

    PathHelper::makeOlderFilesPrivateOnce();

    // Now "deeper" is included, two levels down, where just the full walk gets.
    for (const fs::path& folder : {root_, root_ / "files", root_ / "datas", root_ / "datas" / "deeper"}) {
        EXPECT_EQ(fs::status(folder).permissions(), kOwnerOnlyFolder) << folder;
    }
    for (const fs::path& file : {root_ / "clipboard.db", root_ / "files" / "0123456789abcdef0123456789abcdef",
                                 root_ / "datas" / "deeper" / "index.db"}) {
        EXPECT_EQ(fs::status(file).permissions(), kOwnerOnlyFile) << file;
    }
    EXPECT_EQ(fs::status(outside).permissions(), fs::perms(0644)) << "a link is not followed";
}

TEST_F(PathHelperTest, OlderFilesAreWalkedOnceAndTheMarkerIsPrivate) {
    PathHelper::makeOlderFilesPrivateOnce();
    // symlink_status looks at the entry itself, so a link in the marker's place would not pass for
    // a private file.
    EXPECT_EQ(fs::symlink_status(root_ / ".private").permissions(), kOwnerOnlyFile);
    // Files made afterwards are made private by whoever makes them; the walk does not come again.
    std::ofstream(root_ / "later.txt") << "x";
    fs::permissions(root_ / "later.txt", fs::perms(0644));
    PathHelper::makeOlderFilesPrivateOnce();
    // The mode is still 0644, which shows that the marker stopped the second walk.
    EXPECT_EQ(fs::status(root_ / "later.txt").permissions(), fs::perms(0644));
    // The folders are still tightened at every launch.
    fs::create_directories(root_ / "files");
    fs::permissions(root_ / "files", fs::perms(0755));
    PathHelper::makeDataFolderPrivate();
    EXPECT_EQ(fs::status(root_ / "files").permissions(), kOwnerOnlyFolder);
}

// PathHelper must look at the disk on each request: remembering that "tmp" was made once would
// return a path into a missing folder.
TEST_F(PathHelperTest, DeletedFolderComesBack) {
    fs::remove_all(PathHelper::getTmpDir());
    EXPECT_EQ(PathHelper::getTmpDir("x"), (root_ / "tmp" / "x").string());
    EXPECT_TRUE(fs::is_directory(root_ / "tmp"));
}

// Names are refused when they are empty, a dot entry or contain a separator. A name that merely
// begins with two dots, such as "..x", stays inside the folder and is accepted.
TEST_F(PathHelperTest, NamesThatLeaveTheFolderAreRefused) {
    for (const char* name : {"", ".", "..", "../x", "a/b", "/etc"}) {
        EXPECT_FALSE(PathHelper::getTmpDir(name)) << name;
        EXPECT_FALSE(PathHelper::getBaseAppLibraryPath(name)) << name;
    }
    EXPECT_FALSE(fs::exists(root_)) << "a refused name creates nothing";
    EXPECT_TRUE(PathHelper::getTmpDir("..x"));
}

TEST_F(PathHelperTest, RootThatCannotBeCreatedStillYieldsThePath) {
    fs::create_directories(home_ / "Library");
    // A regular file in the root's place makes every folder below it impossible to create. The
    // caller still gets the path, and the failure shows when it is opened.
    std::ofstream(home_ / "Library" / "Tessaly") << "in the way";
    EXPECT_EQ(PathHelper::getDataFilePath("index.db"), (root_ / "datas" / "index.db").string());
}

TEST_F(PathHelperTest, LoggerWritesErrorsToTheLogsFolder) {
    // Configured twice on purpose: the second call must not add its sinks again, which would write
    // each line double. The count of 2 below checks this.
    CLogger::config();
    CLogger::config();
    spdlog::error("backup db copy error is :{}", "No space left on device");
    spdlog::debug("Menu: menuWillOpen");
    // Without the flush the line could still sit in a buffer when the file is read.
    spdlog::default_logger()->flush();
    std::ifstream file(root_ / "logs" / "tessaly.log");
    const std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(contents.find("backup db copy error is :No space left on device"), std::string::npos);
    EXPECT_EQ(contents.find("menuWillOpen"), std::string::npos) << "debug lines stay out of the default log";
    EXPECT_EQ(spdlog::default_logger()->sinks().size(), 2u);
    EXPECT_EQ(fs::status(root_ / "logs" / "tessaly.log").permissions(), kOwnerOnlyFile);
}

}  // namespace
}  // namespace tessaly
