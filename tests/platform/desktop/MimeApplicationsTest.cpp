/*
 * Checks whether an application is found for text/calendar by building small trees of desktop
 * entries and mimeapps.list files in a temporary folder. The fixture lays out a user and a system
 * applications folder plus a config folder, and the cases change files between calls, so the
 * lookup must see the current state of the disk each time.
 */
#include "platform/desktop/MimeApplications.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tessaly::platform {
namespace {

namespace fs = std::filesystem;

class MimeApplicationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Order is precedence: index 0 is the user's folder and index 1 the system's, and entry()
        // takes the same index.
        folders_.applications = {root_.path() / "user/applications", root_.path() / "system/applications"};
        folders_.lists = {root_.path() / "config", folders_.applications[0], folders_.applications[1]};
        for (const auto& folder : folders_.applications) fs::create_directories(folder);
        fs::create_directories(folders_.lists[0]);
    }
    void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }
    void entry(int folder, const std::string& id, const std::string& extra) {
        write(folders_.applications[folder] / id,
              "[Desktop Entry]\nType=Application\nName=Calendar\nExec=cal %f\n" + extra);
    }
    bool calendar() { return hasApplicationForMimeType("text/calendar", folders_); }

    TempFolder root_;
    MimeApplicationFolders folders_;
};

TEST_F(MimeApplicationsTest, AnEntryDeclaringTheTypeTakesItUnlessHiddenOrRemoved) {
    EXPECT_FALSE(calendar()) << "no entries";
    entry(1, "notes.desktop", "MimeType=text/plain;text/markdown;\n");
    EXPECT_FALSE(calendar()) << "other types only";
    entry(1, "cal.desktop", "MimeType=text/plain;text/calendar;\n");
    EXPECT_TRUE(calendar());

    // Same id as the system's entry, so it masks that one even though it declares no types itself.
    entry(0, "cal.desktop", "Hidden=true\n");
    EXPECT_FALSE(calendar()) << "the user's hidden entry hides the system's";
    // Without the hidden entry the system's would count again, so the next refusal comes from the
    // removed association alone.
    fs::remove(folders_.applications[0] / "cal.desktop");

    write(folders_.lists[0] / "mimeapps.list", "[Removed Associations]\ntext/calendar=cal.desktop;\n");
    EXPECT_FALSE(calendar()) << "the user removed the association";
}

TEST_F(MimeApplicationsTest, AnAssociationInAMimeappsListNeedsAnExistingEntry) {
    write(folders_.lists[0] / "mimeapps.list", "[Default Applications]\ntext/calendar=gone.desktop\n");
    EXPECT_FALSE(calendar()) << "the default names an entry that is not installed";
    write(folders_.lists[0] / "mimeapps.list",
          "[Default Applications]\ntext/calendar=gone.desktop\n[Added Associations]\ntext/calendar=viewer.desktop;\n");
    // The entry does not declare text/calendar itself; the added association supplies the link,
    // and the missing default before it must not end the search.
    entry(1, "viewer.desktop", "MimeType=text/plain;\n");
    EXPECT_TRUE(calendar());
}

}  // namespace
}  // namespace tessaly::platform
