#include "tests/support/TempHome.h"
#include "store/desktop/CLogger.h"
#include "store/paths/PathHelper.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <fstream>
#include <set>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

std::set<std::string> entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

class PathHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = test::makeTempHome();
        root_ = test::dataRoot(home_);
    }
    void TearDown() override { fs::remove_all(home_); }
    fs::path home_;
    fs::path root_;
};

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
    const std::pair<std::string, std::string> table[] = {
        {PathHelper::getBaseAppLibraryPath(), ""},         {PathHelper::getBaseFilePath(), "files"},
        {PathHelper::getZipsFilePath(), "zips"},            {PathHelper::getEncFilePath(), "encrypts"},
        {PathHelper::getPreviewsFilePath(), "previews"},    {PathHelper::getDataFilePath(), "datas"},
        {PathHelper::getBackupFilePath(), "backups"},       {PathHelper::getLogFilePath(), "logs"},
        {PathHelper::getTmpDir(), "tmp"},                   {PathHelper::getPluginsBaseDir(), "plugins"},
        {PathHelper::getPluginsPackageCachePath(), "plugin_cache"},
    };
    for (const auto& [path, name] : table) {
        EXPECT_EQ(path, name.empty() ? root_.string() : (root_ / name).string());
        EXPECT_TRUE(fs::is_directory(path)) << path;
    }
}

TEST_F(PathHelperTest, DeletedFolderComesBack) {
    fs::remove_all(PathHelper::getTmpDir());
    EXPECT_EQ(PathHelper::getTmpDir("x"), (root_ / "tmp" / "x").string());
    EXPECT_TRUE(fs::is_directory(root_ / "tmp"));
}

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
    std::ofstream(home_ / "Library" / "Tessaly") << "in the way";
    EXPECT_EQ(PathHelper::getDataFilePath("index.db"), (root_ / "datas" / "index.db").string());
}

TEST_F(PathHelperTest, LoggerWritesErrorsToTheLogsFolder) {
    CLogger::config();
    CLogger::config();
    spdlog::error("backup db copy error is :{}", "(null)");
    spdlog::default_logger()->flush();
    std::ifstream file(root_ / "logs" / "tessaly.log");
    const std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(contents.find("backup db copy error is :(null)"), std::string::npos);
    EXPECT_EQ(spdlog::default_logger()->sinks().size(), 2u);
}

}  // namespace
}  // namespace tessaly
