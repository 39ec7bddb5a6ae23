#include "app/hotkeys/ShortcutManager.h"
#include "platform/QtMainQueue.h"
#include "platform/desktop/x11/X11HotKeyRegistry.h"
#include "platform/memory/MemorySettingsStore.h"
#include "tests/support/X11TestSession.h"

#include <gtest/gtest.h>

// Last: Xlib defines names such as None and Bool.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using platform::testing::pumpFor;

// A fresh installation on a real X display: the default "main" hot key, Ctrl+Alt+V, opens the
// menu once however long it is held; "search", Ctrl+Alt+/, opens the panel.
TEST(HotKeysOnX11Test, TheDefaultHotKeysAnswerOncePerPress) {
    if (!platform::testing::hasDisplay()) GTEST_SKIP() << "no X display";
    platform::testing::X11SessionLock lock;
    platform::testing::ensureGuiApplication();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XAutoRepeatOn(display);

    platform::MemorySettingsStore settings;
    auto registry = platform::makeX11HotKeyRegistry();
    platform::QtMainQueue queue;
    int menus = 0;
    int panels = 0;
    ShortcutManager manager(settings, *registry, queue, {[&] { ++menus; }, [&] { ++panels; }});
    manager.start();

    const auto press = [&](unsigned key, std::chrono::milliseconds hold) {
        for (unsigned k : {37u, 64u, key}) XTestFakeKeyEvent(display, k, True, CurrentTime);
        XFlush(display);
        pumpFor(hold);
        for (unsigned k : {key, 64u, 37u}) XTestFakeKeyEvent(display, k, False, CurrentTime);
        XFlush(display);
        pumpFor(200ms);
    };
    press(55, 1500ms);  // V
    EXPECT_EQ(menus, 1);
    press(61, 100ms);  // slash
    EXPECT_EQ(panels, 1);
    EXPECT_EQ(menus, 1);

    manager.offShortcut("main");
    press(55, 100ms);
    EXPECT_EQ(menus, 1);
    XCloseDisplay(display);
}

}  // namespace
}  // namespace tessaly
