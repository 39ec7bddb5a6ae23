// The clip preview in the program as a user meets it, on an X display of this test's own with
// openbox, in a temporary HOME: a clip copied with xclip; the panel opened over another program's
// line edit; Shift+Ctrl+I previews the clip, Tab steps to its phone number, Return opens the menu
// whose "复制并粘贴" pastes the number there, and the number becomes a clip; the panel's plug-in
// menu runs a built-in plug-in whose result is pasted but not stored. Screenshots go to
// build/test-screens/.
#include "tests/support/PrivateDesktop.h"
#include "tests/support/X11TestSession.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <X11/keysym.h>

namespace tessaly::test {
namespace {

using platform::testing::pumpFor;
using namespace std::chrono_literals;

[[maybe_unused]] ::testing::Environment* const desktop = ::testing::AddGlobalTestEnvironment(
    new DesktopEnvironment({1280, 800}, {"xclip", "dbus-run-session"}, "tessaly-preview-desktop-test"));

class PreviewDesktopTest : public ProgramOnDesktopTest {};

TEST_F(PreviewDesktopTest, ASegmentPastedFromThePreviewBecomesAClipAndAPluginResultDoesNot) {
    startProgram();
    ASSERT_TRUE(programRuns());  // the program is up and its hot keys are taken
    copy("say hello 13812345678");

    edit().setGeometry(100, 120, 400, 40);
    edit().show();
    focusEdit();
    auto panel = openPanel();
    ASSERT_TRUE(panel) << log();
    pumpFor(300ms);
    pressKeys({XK_Shift_L, XK_Control_L}, XK_i);  // the preview of the selected clip
    pumpFor(800ms);
    pressKeys({}, XK_Tab);  // "say hello"
    pumpFor(100ms);
    pressKeys({}, XK_Tab);  // the number
    pumpFor(300ms);
    screenshot("search-preview-desktop-segment");
    pressKeys({}, XK_Return);  // the menu at the selection
    pumpFor(500ms);
    screenshot("search-preview-desktop-menu");
    pressKeys({}, XK_Down);
    pressKeys({}, XK_Return);  // "复制并粘贴", its first item
    EXPECT_TRUE(editReceives("13812345678"));
    EXPECT_TRUE(panelCloses()) << "the paste hides the panel";

    // The pasted number is the newest clip now: a double click on the first item pastes it.
    ASSERT_NO_FATAL_FAILURE(doubleClickFirstItem());
    EXPECT_TRUE(editReceives("13812345678"));
    EXPECT_TRUE(panelCloses());

    // The first clip through the built-in "大写" plug-in (Ctrl+2: equal counts go by bundle id).
    pumpFor(1500ms);
    edit().clear();
    focusEdit();
    ASSERT_TRUE(openPanel()) << log();
    pumpFor(300ms);
    pressKeys({}, XK_Right);  // the second item: "say hello ..."
    pumpFor(100ms);
    pressKeys({XK_Shift_L, XK_Control_L}, XK_p);
    pumpFor(500ms);
    screenshot("search-panel-desktop-plugin-menu");
    pressKeys({XK_Control_L}, XK_2);
    EXPECT_TRUE(editReceives("SAY HELLO 13812345678"));
    EXPECT_TRUE(panelCloses());

    // It was not stored: the newest clip is still the number.
    ASSERT_NO_FATAL_FAILURE(doubleClickFirstItem());
    EXPECT_TRUE(editReceives("13812345678"));
}

}  // namespace
}  // namespace tessaly::test
