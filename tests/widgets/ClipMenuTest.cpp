/*
 * Sends real mouse and key events to a shown ClipMenu and checks which actions fire, which items
 * show and when the menu closes. The fixture builds the menu anew for each test and counts
 * triggered signals per action, so a wrong choice shows up as well as a missing one. The last test
 * uses a menu of its own and examines a grabbed picture of it pixel by pixel.
 */
#include "widgets/ClipMenu.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace tessaly::widgets {
namespace {

// A menu like the status menu: three clip items with keys 1 to 3, each with a submenu and an
// alternate, and a "favourites" item whose submenu only opens.
class ClipMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            const QString key = QString::number(i + 1);
            QAction* clip = menu.addAction("clip " + key);
            // Parented to the menu under test, which deletes it; setMenu on an action does not
            // take ownership.
            auto* submenu = new ClipMenu(&menu);
            submenu->addAction("delete");
            clip->setMenu(submenu);
            ClipMenu::setChoosable(clip, true);
            ClipMenu::setKeyEquivalent(clip, key.front());
            QAction* alternate = menu.addAction("↑clip " + key);
            // The alternate is an action of the same menu, placed right after its clip; the
            // pairing decides which of the two is visible.
            ClipMenu::setAlternate(clip, alternate);
            clips.push_back(clip);
            alternates.push_back(alternate);
            count(clip);
            count(alternate);
        }
        favourites = menu.addAction("favourites");
        auto* favouriteMenu = new ClipMenu(&menu);
        favouriteMenu->addAction("a favourite");
        favourites->setMenu(favouriteMenu);
        count(favourites);
    }

    // Reading triggered[action] for an action that never fired creates a zero entry, so tests can
    // compare against 0 directly.
    void count(QAction* action) {
        QObject::connect(action, &QAction::triggered, [this, action] { ++triggered[action]; });
    }

    // The menu has to be on screen before events are sent to it. A failed ASSERT here leaves
    // open() only, not the calling test.
    void open() {
        menu.popup(QPoint(100, 100));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    }

    void click(QAction* action) { QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center()); }

    ClipMenu menu;
    std::vector<QAction*> clips;
    std::vector<QAction*> alternates;
    QAction* favourites = nullptr;
    std::map<QAction*, int> triggered;
};

// A plain QMenu item with a submenu only opens it. setChoosable makes the click or Return trigger
// the item and close the menu.
TEST_F(ClipMenuTest, ClickOrReturnChoosesAClipItemDespiteItsSubmenu) {
    open();
    click(clips[1]);
    EXPECT_EQ(triggered[clips[1]], 1);
    EXPECT_FALSE(menu.isVisible());

    open();
    menu.setActiveAction(clips[2]);
    QTest::keyClick(&menu, Qt::Key_Return);
    EXPECT_EQ(triggered[clips[2]], 1);
    EXPECT_FALSE(menu.isVisible());
}

TEST_F(ClipMenuTest, AnItemThatOnlyHoldsASubmenuIsNotChosen) {
    open();
    click(favourites);
    // favourites was never made choosable, so it keeps the usual behaviour: no signal, and the
    // menu stays open.
    EXPECT_EQ(triggered[favourites], 0);
    EXPECT_TRUE(menu.isVisible());
    menu.hide();
}

TEST_F(ClipMenuTest, CtrlAndAKeyChooseTheItemWithThatKey) {
    const struct {
        Qt::Key key;
        int clip;  // -1: nothing is chosen
    } cases[] = {{Qt::Key_3, 2}, {Qt::Key_1, 0}, {Qt::Key_9, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The fixture lives through all three cases, so the counts from the case before have to
        // go.
        triggered.clear();
        open();
        QTest::keyClick(&menu, c.key, Qt::ControlModifier);
        // For Ctrl+3 the expected clip is 2, so the counts must be 0, 0 and 1; for Ctrl+9 the
        // expected value is -1, which matches no index, so all stay 0 and the menu stays open.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(triggered[clips[i]], i == c.clip ? 1 : 0);
        EXPECT_EQ(menu.isVisible(), c.clip < 0);
        menu.hide();
    }
}

TEST_F(ClipMenuTest, HoldingMetaShowsTheAlternatesWhichMetaAndAKeyChoose) {
    open();
    EXPECT_TRUE(clips[0]->isVisible());
    EXPECT_FALSE(alternates[0]->isVisible());
    QTest::keyPress(&menu, Qt::Key_Meta, Qt::MetaModifier);
    EXPECT_FALSE(clips[0]->isVisible());
    EXPECT_TRUE(alternates[0]->isVisible());
    QTest::keyRelease(&menu, Qt::Key_Meta);
    EXPECT_TRUE(clips[0]->isVisible());
    EXPECT_FALSE(alternates[0]->isVisible());

    QTest::keyPress(&menu, Qt::Key_Meta, Qt::MetaModifier);
    // The click itself carries no modifier: the alternate is chosen because holding Meta has put
    // it in the clip's place.
    click(alternates[1]);
    EXPECT_EQ(triggered[alternates[1]], 1);
    EXPECT_EQ(triggered[clips[1]], 0);

    QTest::keyRelease(&menu, Qt::Key_Meta);
    open();
    QTest::keyClick(&menu, Qt::Key_2, Qt::MetaModifier);
    // The count runs on from the click above, so 2 means that the key press added exactly one.
    EXPECT_EQ(triggered[alternates[1]], 2);
    EXPECT_EQ(triggered[clips[1]], 0);
    EXPECT_TRUE(clips[1]->isVisible());  // a closed menu shows the clip items again
}

TEST_F(ClipMenuTest, AMenuThatGrowsWithItsAlternatesStaysOnTheScreen) {
    alternates[0]->setText("↑a much longer alternate title than any clip item has\tMeta+1");
    const QRect available = menu.screen()->availableGeometry();
    // Places the menu close to the right edge while the long alternate is still hidden and not
    // part of the width. With a right edge of 799 and a width of 120, x is 677 and the last column
    // 796, so growing by more than 3 pixels would leave the screen unless the menu moves.
    menu.popup(QPoint(available.right() - menu.sizeHint().width() - 2, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QTest::keyPress(&menu, Qt::Key_Meta, Qt::MetaModifier);
    EXPECT_GT(menu.width(), 0);
    EXPECT_TRUE(available.contains(menu.geometry())) << menu.geometry().right() << " > " << available.right();
    QTest::keyRelease(&menu, Qt::Key_Meta);
    menu.hide();
}

TEST_F(ClipMenuTest, RebuildsWaitUntilNoPartShowsThenRunOnce) {
    int rebuilds = 0;
    menu.requestRebuild([&] { ++rebuilds; });
    EXPECT_EQ(rebuilds, 1);  // nothing shows: at once

    open();
    QMenu* submenu = clips[0]->menu();
    submenu->popup(QPoint(300, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(submenu));
    // Five requests while the menu shows must end in a single run: the count goes from 1 to 2, not
    // to 6.
    for (int i = 0; i < 5; ++i) menu.requestRebuild([&] { ++rebuilds; });
    // Gives a rebuild that was wrongly queued the chance to run, so that the unchanged count means
    // something.
    QApplication::processEvents();
    EXPECT_EQ(rebuilds, 1);
    EXPECT_TRUE(menu.rebuildPending());

    menu.hide();  // the submenu still shows
    QApplication::processEvents();
    EXPECT_EQ(rebuilds, 1);
    // The submenu was the last visible part; only now may the waiting rebuild replace the items.
    submenu->hide();
    QApplication::processEvents();
    EXPECT_EQ(rebuilds, 2);
    EXPECT_FALSE(menu.rebuildPending());
}

}  // namespace
}  // namespace tessaly::widgets

namespace tessaly::widgets {
namespace {

// True at the first pixel that passes the test. QRect's right and bottom are the last pixels
// inside it, hence the inclusive bounds: an area 6 wide and 1 high reads six pixels.
bool hasPixel(const QImage& image, const QRect& area, const std::function<bool(const QColor&)>& test) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (test(image.pixelColor(x, y))) return true;
        }
    }
    return false;
}

TEST(ClipMenuLook, ThumbnailsShowWholeAndColouredItemsKeepTheirColour) {
    ClipMenu menu;
    menu.addAction("历史记录")->setEnabled(false);
    QImage picture(90, 40, QImage::Format_RGB32);
    // Green is 176 and red 32, well within the limits tested below (over 150 and under 80), so
    // slight blending does not matter.
    picture.fill(QColor(0x20, 0xb0, 0x40));
    QAction* text = menu.addAction("a text clip\tCtrl+1");
    text->setMenu(new QMenu(&menu));
    // Has the same shortcut text and a submenu like the text clip above, so the right ends of both
    // rows can be compared pixel for pixel.
    QAction* image = menu.addAction("[隐私](仅本地)\tCtrl+1");
    image->setIcon(QIcon(QPixmap::fromImage(picture)));
    image->setMenu(new QMenu(&menu));
    QAction* vault = menu.addAction("激活数据保险箱");
    ClipMenu::setTextColor(vault, Qt::red);
    menu.addAction("退出");
    menu.popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    const QImage shot = menu.grab().toImage();
    const QByteArray build = qgetenv("TESSALY_BUILD_DIR");
    // The picture is kept for viewing only when a build directory is named; the checks work on the
    // image in memory.
    if (!build.isEmpty()) {
        QDir().mkpath(build + "/test-screens");
        shot.save(build + "/test-screens/clip-menu-look.png");
    }
    const QRect imageRow = menu.actionGeometry(image);
    // The thumbnail is 40 pixels high, so a lower row would cut or shrink it.
    EXPECT_GE(imageRow.height(), 40);
    // The whole picture, 90 pixels wide, not a 16-pixel icon.
    EXPECT_TRUE(hasPixel(shot, QRect(imageRow.left() + 80, imageRow.center().y(), 6, 1),
                         [](const QColor& c) { return c.green() > 150 && c.red() < 80; }));
    // The shortcut and the submenu arrow of the tall row stand as on an ordinary one: the arrow
    // never runs into the shortcut.
    const auto keysOf = [&](QAction* action) {
        // Cuts a strip 70 by 16 pixels from the row's right end, centred on its height, so rows of
        // different heights give images of the same size.
        const QRect row = menu.actionGeometry(action);
        return shot.copy(QRect(row.right() - 70, row.center().y() - 8, 70, 16));
    };
    EXPECT_EQ(keysOf(image), keysOf(text));
    EXPECT_TRUE(hasPixel(shot, menu.actionGeometry(vault),
                         [](const QColor& c) { return c.red() > 200 && c.green() < 80 && c.blue() < 80; }));
    menu.hide();
}

}  // namespace
}  // namespace tessaly::widgets
