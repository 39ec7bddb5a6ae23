// Where the panel opens on a desktop of two screens (Qt's off-screen platform with a screen
// configuration): centred on the screen under the mouse, kept where the user dragged it while it
// opens on the same screen again, centred again on another screen.
#include "capture/ClipController.h"
#include "platform/QtMainQueue.h"
#include "platform/memory/MemoryPasteboard.h"
#include "search/SearchDataManager.h"
#include "search/SearchResults.h"
#include "search/ui/SearchPanel.h"
#include "search/ui/SearchWindowController.h"
#include "tests/support/RecordingKeySender.h"
#include "tests/support/StoreTestEnvironment.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>

#include <gtest/gtest.h>

namespace tessaly::search {
namespace {

SearchSource emptySource() {
    return {[](bool) { return std::int64_t{0}; }, [](std::int64_t, bool) { return std::vector<HistoryModel>{}; },
            [](std::string_view, bool) { return std::int64_t{0}; },
            [](std::string_view, std::int64_t, bool) { return std::vector<HistoryModel>{}; }};
}

QScreen* screenNamed(const QString& name) {
    for (auto* screen : QGuiApplication::screens()) {
        if (screen->name() == name) return screen;
    }
    return nullptr;
}

TEST(SearchPlacementTest, ThePanelOpensCentredOnTheScreenUnderTheMouse) {
    test::installTestPlatform();
    ASSERT_NE(screenNamed("left"), nullptr) << "the screen configuration was not read";
    ASSERT_NE(screenNamed("right"), nullptr);
    platform::MainQueue::install(std::make_unique<platform::QtMainQueue>());
    platform::MemoryPasteboard pasteboard;
    platform::RecordingKeySender keys;
    ClipController clips(pasteboard, keys);
    clips.stopClipObserver();
    SearchDataManager state(platform::MainQueue::shared());
    SearchWindowController controller(state, emptySource(), clips, keys);
    auto* panel = controller.panel();
    const auto centreOn = [&](const char* name) {
        return SearchWindowController::centredOrigin(screenNamed(name)->availableGeometry(), panel->size());
    };

    QCursor::setPos(300, 300);
    controller.show();
    EXPECT_EQ(panel->pos(), centreOn("left")) << "first show";
    EXPECT_EQ(keys.remembered, 1) << "the user's window is noted for the paste";
    controller.close();
    EXPECT_EQ(keys.focusReturns, 1) << "closing gives the user's window the focus back";

    panel->move(40, 50);  // the user drags it
    controller.show();
    EXPECT_EQ(panel->pos(), QPoint(40, 50)) << "the same screen keeps the dragged place";
    controller.close();

    QCursor::setPos(2500, 400);
    controller.show();
    EXPECT_EQ(panel->pos(), centreOn("right")) << "another screen centres it there";
    controller.close();

    QCursor::setPos(5000, 5000);  // on no screen: the primary one
    controller.show();
    EXPECT_EQ(panel->pos(), SearchWindowController::centredOrigin(QGuiApplication::primaryScreen()->availableGeometry(),
                                                                  panel->size()));
    controller.close();
    EXPECT_FALSE(panel->isVisible());
}

}  // namespace
}  // namespace tessaly::search

int main(int argc, char** argv) {
    // With an X display the off-screen platform would leave the screen configuration unread.
    qunsetenv("DISPLAY");
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" TESSALY_TWO_SCREENS_CONFIG);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
