// The panel's tip bar, overlays and hover buttons as a user meets them: the real panel over a
// real clip store, on the test run's X display (Xvfb with openbox; Qt's off-screen platform
// when there is none), keys typed into the panel's window. Screenshots of the panel with the
// tip bar in both states, each overlay and the hover buttons go to build/test-screens/.
#include "capture/ClipController.h"
#include "capture/ServiceCalls.h"
#include "platform/QtMainQueue.h"
#include "platform/desktop/QtKeys.h"
#include "platform/memory/MemoryPasteboard.h"
#include "search/SearchDataManager.h"
#include "search/SearchPanelKeys.h"
#include "search/SearchThumbnailCache.h"
#include "search/ui/ConfirmViewController.h"
#include "search/ui/SearchCollectionView.h"
#include "search/ui/SearchHelpPages.h"
#include "search/ui/SearchItemCell.h"
#include "search/ui/SearchItemControlPanel.h"
#include "search/ui/SearchLoadingViewController.h"
#include "search/ui/SearchPanel.h"
#include "search/ui/SearchPanelActions.h"
#include "search/ui/SearchRowCell.h"
#include "search/ui/SearchTextField.h"
#include "search/ui/SearchTipBarView.h"
#include "search/ui/SearchViewController.h"
#include "search/ui/SearchViewGeometry.h"
#include "search/ui/SearchWindowController.h"
#include "store/db/DBObject.h"
#include "store/paths/PathHelper.h"
#include "tests/search/SearchFixture.h"
#include "tests/support/RecordingKeySender.h"
#include "tests/support/WidgetTests.h"
#include "tests/support/X11TestSession.h"
#include "widgets/VLButton.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace tessaly::search {
namespace {

using namespace std::chrono_literals;

// One application for the process: on the X display when there is one.
class PanelApplication : public ::testing::Environment {
public:
    // Prepares Qt once for the whole run. QApplication keeps references to argc and argv for as
    // long as it lives, so both are static; locals on the stack would dangle as soon as SetUp
    // returned.
    void SetUp() override {
        static int argc = 1;
        static char name[] = "tessaly-search-panel-test";
        static char* argv[] = {name, nullptr};
        // Qt picks its platform plug-in while the QApplication is being constructed, so the
        // variable has to be set before the next lines.
        if (!platform::testing::hasDisplay()) qputenv("QT_QPA_PLATFORM", "offscreen");
        // Never deleted, so widgets destroyed late still have their application. Being a static
        // local it is also built once, even if GoogleTest runs the environments again for repeated
        // iterations.
        static auto* application = new QApplication(argc, argv);
        (void)application;
        platform::MainQueue::install(std::make_unique<platform::QtMainQueue>());
    }
};

// GoogleTest takes ownership of both environments, sets them up in the order they were registered
// and tears them down in reverse. Initialisers within one source file run from top to bottom, so
// the clip database is ready before the application is made.
const auto* const kStore = ::testing::AddGlobalTestEnvironment(new test::ClipDatabaseEnvironment);
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new PanelApplication);

// Deletions that complete when the test says so.
class HeldDeletions : public ServiceCalls {
public:
    // Notes the clip's hash, or an empty string if it has none, and keeps the completion without
    // calling it. The two vectors grow together, so pending[i] finishes the deletion of
    // deleted[i]. A test ends the wait by calling the stored function itself.
    void deleteClip(const HistoryModel& record, std::function<void()> completion) override {
        deleted.push_back(record.file_hash().value_or(""));
        pending.push_back(std::move(completion));
    }
    std::vector<std::string> deleted;
    std::vector<std::function<void()>> pending;
};

// Runs the event loop for the given time. With the default of 0 ms it handles what is already due,
// so anything that waits on a timer needs an explicit time.
void pump(std::chrono::milliseconds time = 0ms) {
    QTest::qWait(static_cast<int>(time.count()));
    QCoreApplication::processEvents();
}

// Drives a real panel inside the test's process and watches it through the state, the recorded key
// sender, the held deletions and the view's signals. Clips have to be stored before open(), which
// builds the panel and waits for a selection; view(), bar(), press() and click() rely on the
// controller that open() makes. The state belongs to the fixture and not to the panel, so what one
// panel sets, such as the favourites filter, is still there when a test opens the next one.
class SearchPanelPartsTest : public ::testing::Test {
protected:
    // Starts each test from an empty history and index and with a fresh deletion recorder.
    // ServiceCalls receives the recorder through a unique_ptr; the fixture keeps a plain pointer
    // to look inside it, which is valid while that recorder stays installed.
    void SetUp() override {
        test::clearHistory();
        test::clearIndex();
        clips.stopClipObserver();
        deletions = new HeldDeletions;
        ServiceCalls::install(std::unique_ptr<ServiceCalls>(deletions));
    }
    void TearDown() override {
        // The panel goes first, while the deletion service and the members it was built from are
        // still in place.
        controller.reset();
        ServiceCalls::install(nullptr);
    }
    // Replaces an earlier controller, so a test may call this repeatedly. The panel loads its
    // clips asynchronously, and a non-null state.history() is the sign that a clip is selected.
    // With an empty store nothing would be selected and the wait would fail after 3 s.
    void open(SearchWindowController::InputMethod inputMethod = platform::offerToInputMethod) {
        controller =
            std::make_unique<SearchWindowController>(state, SearchSource::store(), clips, keys, std::move(inputMethod));
        controller->panel()->resize(960, 600);
        controller->show();
        pump(100ms);
        ASSERT_TRUE(platform::testing::pumpUntil([&] { return state.history() != nullptr; }, 3s));
    }
    SearchViewController& view() { return *controller->rootViewController(); }
    SearchTipBarView& bar() { return *view().tipBar(); }
    // A key typed into the panel's window, where the focus is.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // focusWidget() names the child that has, or would get, the focus inside the panel, even
        // when the window itself is not the active one. Keys therefore arrive without help from a
        // window manager; with no such child they go to the panel.
        QWidget* target = controller->panel()->focusWidget();
        QTest::keyClick(target ? target : controller->panel(), key, modifiers);
        pump();
    }
    void click(QWidget* widget) {
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
        pump();
    }
    void screenshot(const QString& name) {
        // Lets 350 ms pass before drawing, so that a fade still running does not end up half-way
        // in the picture.
        pump(DefaultFade);
        platform::testing::saveWidget(*controller->panel(), name);
    }
    // Gives the cell at a place in the grid, or null if that row has no cell. The newest clip
    // comes first: with times 100, 101 and 102 stored, item(0, 0) is the one of 102 and item(0, 2)
    // the one of 100.
    SearchItemCell* item(std::int64_t row, int index) {
        auto* cell = view().collectionView()->cellForRow(row);
        return cell ? cell->item(index) : nullptr;
    }
    static constexpr auto DefaultFade = 350ms;

    // The order of these members matters, since C++ constructs them as declared and destroys them
    // in reverse: state is built from mainQueue, and clips from pasteboard and keys.
    platform::QtMainQueue mainQueue;
    SearchDataManager state{mainQueue};
    platform::MemoryPasteboard pasteboard;
    platform::RecordingKeySender keys;
    ClipController clips{pasteboard, keys};
    HeldDeletions* deletions = nullptr;
    std::unique_ptr<SearchWindowController> controller;
    platform::testing::X11SessionLock lock;
};

void storeSomeClips() {
    const char* texts[] = {"会议纪要：明天上午十点", "银行账单 2026-12", "今天天气很好",  "hello world",
                           "买牛奶和面包",           "项目计划书第二版", "周末去公园散步"};
    // The times run from 100 to 106, all different, so the order of the list is fixed and the last
    // text is the newest clip.
    for (int i = 0; i < 7; ++i) test::storeClip(texts[i], texts[i], 100 + i);
}

// Follows the bar through both control states. While browsing, it is as wide as the field it
// replaces and its chips are padded; while typing, it shrinks to its contents at the right end of
// the visible field.
TEST_F(SearchPanelPartsTest, TheTipBarFollowsTheStateAndItsChipsRunTheirActions) {
    storeSomeClips();
    open();
    // The signals alone: nobody answers them here.
    QObject::disconnect(&view(), nullptr, &view().actions(), nullptr);
    auto* field = view().textInput();
    const auto select = panelTipsForState(ControlState::select);
    EXPECT_EQ(bar().model().statusSet(), select);
    EXPECT_FALSE(field->isVisible()) << "in the select state the bar takes the field's place";
    EXPECT_EQ(bar().width(), field->width());
    for (const auto type : select) {
        // The padding is 30 pixels while browsing and none while typing: a chip whose text
        // measures 40 is 70 wide here and 40 wide after Tab.
        EXPECT_EQ(bar().cellFor(type)->width(), SearchTipCell::textWidth(type) + 30) << static_cast<int>(type);
    }
    screenshot("search-tipbar-select");

    // The favourites chip switches the filter and shows it, also after the bar reloads.
    click(bar().cellFor(SearchTipType::show_favs));
    EXPECT_TRUE(state.favourite());
    // The bar reloads a little later, so the test waits and then asks for the chip again instead
    // of holding on to a cell from before the reload.
    pump(20ms);
    EXPECT_EQ(bar().cellFor(SearchTipType::show_favs)->look(), TipChipLook::Selected);
    click(bar().cellFor(SearchTipType::show_favs));
    pump(20ms);
    EXPECT_FALSE(state.favourite());
    EXPECT_EQ(bar().cellFor(SearchTipType::show_favs)->look(), TipChipLook::Plain);

    QSignalSpy help(&view(), &SearchViewController::shortcutHelpRequested);
    click(bar().cellFor(SearchTipType::help));
    EXPECT_EQ(help.count(), 1);
    EXPECT_FALSE(bar().cellFor(SearchTipType::help)->isSelected()) << "an action answering false deselects";

    QSignalSpy sync(&view(), &SearchViewController::syncMenuRequested);
    click(bar().cellFor(SearchTipType::cloud_sync));
    // An assertion rather than an expectation, because sync.at(0) below needs a recorded signal.
    ASSERT_EQ(sync.count(), 1);
    auto* chip = bar().cellFor(SearchTipType::cloud_sync);
    // The point sent with the signal is the chip's lower left corner in the view's coordinates: a
    // chip at (20, 10) with a height of 50 gives (20, 60).
    EXPECT_EQ(sync.at(0).at(0).toPoint(), chip->mapTo(&view(), QPoint(0, chip->height())))
        << "the menu opens below the chip";
    EXPECT_EQ(bar().tipFrame(SearchTipType::make_line, &view()), QPoint(0, 0));

    // Typing: the input set, each chip as wide as its text, the bar at the field's right end.
    press(Qt::Key_Tab);
    pump(20ms);
    ASSERT_EQ(state.state(), ControlState::input);
    EXPECT_EQ(bar().model().statusSet(), panelTipsForState(ControlState::input));
    EXPECT_TRUE(field->isVisible());
    EXPECT_TRUE(field->hasFocus());
    for (const auto type : bar().model().sortedArray()) {
        EXPECT_EQ(bar().cellFor(type)->width(), SearchTipCell::textWidth(type));
    }
    EXPECT_EQ(bar().width(), bar().contentWidth());
    // QRect::right() is x + width - 1 on both sides, so the difference is a true gap of 4 pixels:
    // a field from x = 10 with width 400 ends at 409 and the bar at 405.
    EXPECT_EQ(bar().geometry().right(), field->geometry().right() - 4);
    QTest::keyClicks(field, "hello");
    pump(150ms);
    screenshot("search-tipbar-input");
}

// A chip draws only what its font can draw: the Escape chip reads "⎋", or "Esc" where the
// font lacks the symbol, never a box.
TEST_F(SearchPanelPartsTest, EveryChipsKeyIsDrawnInItsFont) {
    const QFontMetrics metrics(SearchTipCell::chipFont());
    // The loop ends at the first number that is no tip type. The raw values must therefore run
    // from 0 without a gap for the later tips to be checked too.
    for (unsigned raw = 0; const auto type = searchTipTypeFromRaw(raw); ++raw) {
        // A chip's text is its key, a line break and its name; the first section is the key, as
        // "Esc" from "Esc\n取消".
        const QString key = SearchTipCell::displayText(*type).section(QLatin1Char('\n'), 0, 0);
        // Goes by whole code points, since a symbol beyond U+FFFF takes two QChars and neither
        // half could be looked up in the font.
        for (const char32_t c : key.toUcs4()) {
            if (c == U' ') continue;
            EXPECT_TRUE(metrics.inFontUcs4(c)) << "tip " << raw << ": U+" << std::hex << static_cast<unsigned>(c);
        }
    }
    const QString escape = SearchTipCell::displayText(SearchTipType::cancel);
    EXPECT_TRUE(escape == QStringLiteral("⎋\n取消") || escape == QStringLiteral("Esc\n取消")) << escape.toStdString();
    // A chip is as wide as the wider of its two lines: a key of 24 pixels over a name of 28 gives
    // 28.
    EXPECT_EQ(SearchTipCell::textWidth(SearchTipType::cancel),
              std::max(metrics.horizontalAdvance(escape.section('\n', 0, 0)),
                       metrics.horizontalAdvance(QStringLiteral("取消"))));
}

// Walks the overlay stack through its rules: the top overlay gets the keys, the loading overlay
// gives way to the deletion's completion and not to keys, and closing the panel empties the stack.
// The held deletions let the test stay in the loading phase as long as it likes.
TEST_F(SearchPanelPartsTest, OverlaysTakeTheKeysUntilDismissedAndCloseEndsThemAll) {
    storeSomeClips();
    open();
    // Kept from before the deletion, to compare its hash with the one handed to the service.
    const auto selected = state.history();
    press(Qt::Key_D, Qt::ControlModifier);
    auto* confirm = qobject_cast<ConfirmViewController*>(view().topOverlay());
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->titleLabel()->text(), "确认删除? 删除后无法恢复");
    EXPECT_TRUE(confirm->confirmButton()->hasFocus());
    screenshot("search-confirm");

    // The confirmation has two stops for Tab, so the second press wraps round to the confirm
    // button.
    press(Qt::Key_Tab);
    EXPECT_TRUE(confirm->cancelButton()->hasFocus());
    press(Qt::Key_Tab);
    EXPECT_TRUE(confirm->confirmButton()->hasFocus());
    press(Qt::Key_Escape);
    EXPECT_EQ(view().topOverlay(), nullptr) << "Escape dismisses without deleting";
    EXPECT_TRUE(deletions->deleted.empty());
    EXPECT_TRUE(controller->panel()->isVisible());

    // Return confirms: the loading overlay stays, swallowing every key, until the deletion ends.
    press(Qt::Key_D, Qt::ControlModifier);
    press(Qt::Key_Return);
    ASSERT_EQ(deletions->deleted, std::vector<std::string>{selected->file_hash().value()});
    auto* loading = qobject_cast<SearchLoadingViewController*>(view().topOverlay());
    ASSERT_NE(loading, nullptr);
    EXPECT_EQ(view().overlays().size(), 1u) << "the confirmation is gone";
    screenshot("search-loading");
    press(Qt::Key_Escape);
    press(Qt::Key_Return);
    EXPECT_EQ(view().topOverlay(), loading);
    EXPECT_TRUE(controller->panel()->isVisible());
    // Return would paste the selected clip if it got past the overlay to the grid; the count of
    // pastes shows that it did not.
    EXPECT_EQ(keys.pastes, 0);
    // Plays the part of the service reporting that the deletion is done. The assertion on the
    // recorded hash above guarantees that there is an entry to call.
    deletions->pending.front()();
    pump();
    EXPECT_EQ(view().topOverlay(), nullptr);

    // Stacked: the newest takes the keys, dismissing it gives them back to the older one.
    int confirmed = 0;
    auto* older = new ConfirmViewController("older");
    older->confirmBlock = [&] { ++confirmed; };
    view().presentViewController(older);
    view().presentViewController(new ConfirmViewController("newer"));
    pump();
    press(Qt::Key_Escape);
    // The older overlay was covered but never dismissed, so its pointer still serves here; after
    // Return dismisses it, the test does not touch it again.
    ASSERT_EQ(view().topOverlay(), older);
    EXPECT_TRUE(older->confirmButton()->hasFocus());
    press(Qt::Key_Return);
    EXPECT_EQ(confirmed, 1);
    EXPECT_EQ(view().topOverlay(), nullptr);

    // Closing the panel takes every overlay with it; the next show's keys reach the panel.
    view().presentViewController(new ConfirmViewController("left open"));
    // The loading overlay on top makes the check strict: it swallows Escape, so if it outlived
    // close(), the Escape typed after the next show would not close the panel.
    view().presentViewController(view().loadingViewController());
    controller->close();
    EXPECT_TRUE(view().overlays().empty());
    controller->show();
    pump(100ms);
    press(Qt::Key_Escape);
    EXPECT_FALSE(controller->panel()->isVisible()) << "Escape in the select state closes the panel";
}

// Puts a text, a picture and a file side by side, since a cell's label, thumbnail, badges and
// buttons depend on the kind of clip. The rows and the picture on disk are all prepared before
// open(), so the grid finds them complete when it loads.
TEST_F(SearchPanelPartsTest, HoveringAClipShowsItsButtonsAndTheCellShowsItsKind) {
    test::storeClip("a text clip", "一段很长的文字，用来看看标签怎样换行和截断。The quick brown fox jumps.", 100,
                    kCategoryHistory, 1700000000);
    test::insertRow({.name = "a picture", .time = 101, .type = "image_png"});
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(QColor(0x4A, 0x90, 0xD9));
    // The path is derived from the hash of the row's name, which ties the picture to its row. The
    // format is given explicitly because QImage::save would otherwise guess it from the file's
    // suffix.
    ASSERT_TRUE(picture.save(QString::fromStdString(*PathHelper::getBaseFilePath(test::hashOf("a picture"))), "PNG"));
    test::insertRow({.name = "a file", .time = 102, .type = "file_pdf"});
    DBObject::inDatabase([](Database& db) {
        db.executeUpdate("update History set file_name = 'report.pdf' where file_hash = ?", {test::hashOf("a file")});
    });
    open();
    auto* text = item(0, 2);
    auto* image = item(0, 1);
    auto* file = item(0, 0);
    ASSERT_TRUE(text && image && file);
    EXPECT_EQ(file->labelText(), "report.pdf");
    EXPECT_TRUE(file->statuses().contains(ClipItemStatus::file));
    EXPECT_EQ(text->statuses(), (std::set<ClipItemStatus>{ClipItemStatus::shortcut_paste2, ClipItemStatus::favourite}));
    // The thumbnail is made in the background and arrives after the cell is shown, hence the wait
    // instead of a direct check.
    EXPECT_TRUE(platform::testing::pumpUntil([&] { return !image->thumbnail().isNull(); }, 3s));
    EXPECT_LE(image->thumbnail().width(), image->width());
    EXPECT_TRUE(image->statuses().contains(ClipItemStatus::image));

    // The event is sent straight to the cell and the real pointer stays where it is, so hovering
    // works the same on the off-screen platform.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(text, &enter);
    pump();
    auto* panel = text->controlPanel();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->geometry(), text->rect());
    auto* column = panel->buttonView();
    // The buttons take a strip 30 pixels wide along the right edge, over the full height: in a
    // cell 180 wide it starts at x = 150.
    EXPECT_EQ(column->geometry(), QRect(text->width() - 30, 0, 30, text->height()));
    EXPECT_EQ(column->kinds(), (std::vector<ItemButton>{ItemButton::preview, ItemButton::favouriteFill,
                                                        ItemButton::plugin, ItemButton::delete_}));
    const auto frames = layoutButtonColumn(30, column->height(), 4);
    // The layout may give fractions while a widget sits on whole pixels, so the expected y is
    // rounded. Both sides count y upwards from the bottom; the next check uses Qt's own y, which
    // grows downwards, so there the first button has the greater value.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(frameOf(column->buttons()[i]).y, std::round(frames[i].y));
    EXPECT_GT(column->buttons()[0]->y(), column->buttons()[3]->y()) << "the first button lowest";
    // The badges step aside from the buttons, readable: the paste key and the favourite mark.
    EXPECT_LE(text->statusFrame().right(), column->geometry().left() - 1);
    // The badges stay fully opaque while the buttons are shown, as they are again after the
    // pointer leaves.
    EXPECT_DOUBLE_EQ(text->statusAlpha(), 1.0);
    screenshot("search-hover");

    QSignalSpy preview(&view(), &SearchViewController::previewRequested);
    click(column->buttons()[0]);
    ASSERT_EQ(preview.count(), 1);
    // Comparing shared pointers tests identity: the signal carries the cell's own record and not
    // an equal copy.
    EXPECT_EQ(preview.at(0).at(0).value<std::shared_ptr<HistoryModel>>(), text->history());
    QSignalSpy favourite(&view(), &SearchViewController::favouriteToggleRequested);
    click(column->buttons()[1]);
    EXPECT_EQ(favourite.count(), 1);
    click(column->buttons()[3]);
    EXPECT_NE(qobject_cast<ConfirmViewController*>(view().topOverlay()), nullptr) << "delete asks first";
    press(Qt::Key_Escape);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(text, &leave);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_DOUBLE_EQ(text->statusAlpha(), 1.0);

    // Reused for another kind of clip, a cell keeps nothing of the last one.
    const auto picture_record = image->history();
    image->setHistory(text->history());
    EXPECT_TRUE(image->thumbnail().isNull());
    EXPECT_FALSE(image->labelText().isEmpty());
    text->setHistory(picture_record);
    EXPECT_TRUE(text->labelText().isEmpty());
    // Entering again brings up the buttons for the new record. A picture that is no favourite has
    // three: no plug-in button, and favourite in place of favouriteFill.
    QApplication::sendEvent(text, &enter);
    EXPECT_EQ(text->controlPanel()->buttonView()->kinds(),
              (std::vector<ItemButton>{ItemButton::preview, ItemButton::favourite, ItemButton::delete_}));
}

TEST_F(SearchPanelPartsTest, HelpPreviewPluginExportAndSyncKeys) {
    storeSomeClips();
    open();
    // The signals alone: nobody answers them here.
    QObject::disconnect(&view(), nullptr, &view().actions(), nullptr);
    const auto selected = state.history();
    QSignalSpy help(&view(), &SearchViewController::shortcutHelpRequested);
    QSignalSpy preview(&view(), &SearchViewController::previewRequested);
    QSignalSpy plugins(&view(), &SearchViewController::pluginMenuRequested);
    QSignalSpy sync(&view(), &SearchViewController::syncMenuRequested);
    press(Qt::Key_F1);
    press(Qt::Key_I, Qt::ShiftModifier | Qt::ControlModifier);
    press(Qt::Key_P, Qt::ShiftModifier | Qt::ControlModifier);
    press(Qt::Key_Z, Qt::ShiftModifier | Qt::ControlModifier);
    press(Qt::Key_N, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(help.count(), 1);
    ASSERT_EQ(preview.count(), 1);
    EXPECT_EQ(preview.at(0).at(0).value<std::shared_ptr<HistoryModel>>(), selected);
    ASSERT_EQ(plugins.count(), 1);
    EXPECT_EQ(plugins.at(0).at(0).value<std::shared_ptr<HistoryModel>>(), selected);
    // A request made from the keyboard names no cell, so the second argument is null.
    EXPECT_EQ(plugins.at(0).at(1).value<SearchItemCell*>(), nullptr);
    ASSERT_EQ(sync.count(), 1);
    EXPECT_EQ(sync.at(0).at(0).toPoint(), bar().tipFrame(SearchTipType::cloud_sync, &view()));
    const auto downloads = std::filesystem::path(qEnvironmentVariable("HOME").toStdString()) / "Downloads";
    // The order counts: is_empty() throws for a path that does not exist, and the test for
    // existence keeps it from being called then.
    EXPECT_TRUE(std::filesystem::exists(downloads) && !std::filesystem::is_empty(downloads))
        << "the clip is exported to Downloads";
    EXPECT_TRUE(controller->panel()->isVisible());
    EXPECT_EQ(state.state(), ControlState::select) << "none of them typed into the field";
}

// What a panel action leaves behind, seen from outside the panel.
enum class Effect {
    help,
    preview,
    pluginMenu,
    syncMenu,
    confirmation,
    exported,
    favourites,
    // The state is already input when the click or key press returns; typingNextTurn means it
    // becomes so after the event loop has run.
    typingAtOnce,
    typingNextTurn,
    closed
};

// GoogleTest finds this by its name and argument type and prints words instead of numbers in a
// failed comparison. The enumerator's value is the index, so the names must keep the order of the
// enum and grow along with it.
void PrintTo(Effect effect, std::ostream* out) {
    static const char* const names[] = {
        "help page",         "preview",        "plug-in menu",          "sync menu", "confirmation", "export",
        "favourites filter", "typing at once", "typing one turn later", "closed"};
    *out << names[static_cast<int>(effect)];
}

// The expected result of each action. There is no default case, which lets a compiler warn when an
// action is added without an entry; the return at the end serves values outside the enumerators.
Effect effectOf(PanelAction action) {
    switch (action) {
    case PanelAction::activateSearch: return Effect::typingNextTurn;
    case PanelAction::toggleState: return Effect::typingAtOnce;
    case PanelAction::confirmDelete: return Effect::confirmation;
    case PanelAction::preview: return Effect::preview;
    case PanelAction::toggleFavourites: return Effect::favourites;
    case PanelAction::pluginMenu: return Effect::pluginMenu;
    case PanelAction::exportClip: return Effect::exported;
    case PanelAction::syncMenu: return Effect::syncMenu;
    case PanelAction::showShortcutHelp: return Effect::help;
    case PanelAction::cancel: return Effect::closed;
    }
    return Effect::closed;
}

// Every shortcut of the key table, typed into the panel as the desktop would send it and
// clicked on its chip, does what its row names and nothing else.
TEST_F(SearchPanelPartsTest, EveryShortcutsKeyAndChipRunItsAction) {
    storeSomeClips();
    const auto downloads = std::filesystem::path(qEnvironmentVariable("HOME").toStdString()) / "Downloads";
    for (const auto& shortcut : panelShortcuts()) {
        const auto label = tipKeyLabel(shortcut.keyCode, shortcut.modifiers);
        const auto qtKey = platform::qtKeyForKeyCode(shortcut.keyCode);
        ASSERT_TRUE(qtKey) << label;
        for (const bool byChip : {false, true}) {
            SCOPED_TRACE(label + (byChip ? " (its chip)" : " (its key)"));
            // The filter lives in the fixture's state and outlasts the panel. Left on by the
            // favourites shortcut, it would be counted as an effect of the next one.
            state.setFavourite(false);
            open();
            // Each open() builds a new view with its own connections, so this is repeated for
            // every panel. With the actions object cut off, the four spied signals are recorded
            // without anything answering them.
            QObject::disconnect(&view(), nullptr, &view().actions(), nullptr);
            ASSERT_EQ(state.state(), ControlState::select);
            const auto selected = state.history();
            const auto exportedFile = downloads / (selected->file_hash().value_or("") + ".txt");
            // The export shortcut runs twice, by key and by chip, and a file left by the first
            // pass would make the second look successful. Removing a file that is not there is no
            // error.
            std::filesystem::remove(exportedFile);
            QSignalSpy help(&view(), &SearchViewController::shortcutHelpRequested);
            QSignalSpy preview(&view(), &SearchViewController::previewRequested);
            QSignalSpy plugins(&view(), &SearchViewController::pluginMenuRequested);
            QSignalSpy sync(&view(), &SearchViewController::syncMenuRequested);

            if (byChip) {
                auto* chip = bar().cellFor(shortcut.tip);
                ASSERT_NE(chip, nullptr) << "the browsing bar shows every shortcut's chip";
                // Sent directly and not through click(), which runs the event loop afterwards.
                // That would hide whether typing began at once or one turn later; the key press
                // below avoids press() for the same reason.
                QTest::mouseClick(chip, Qt::LeftButton, Qt::NoModifier, chip->rect().center());
            } else {
                QWidget* focus = controller->panel()->focusWidget();
                QTest::keyClick(focus ? focus : controller->panel(), *qtKey,
                                platform::qtModifiersFor(shortcut.modifiers));
            }
            // Has to be read before the pump below, which lets the delayed switch to typing
            // happen.
            const bool typingAtOnce = state.state() == ControlState::input;
            pump(20ms);

            std::set<Effect> seen;
            if (help.count() > 0) seen.insert(Effect::help);
            if (preview.count() > 0) {
                seen.insert(Effect::preview);
                EXPECT_EQ(preview.at(0).at(0).value<std::shared_ptr<HistoryModel>>(), selected);
            }
            if (plugins.count() > 0) {
                seen.insert(Effect::pluginMenu);
                EXPECT_EQ(plugins.at(0).at(0).value<std::shared_ptr<HistoryModel>>(), selected);
            }
            if (sync.count() > 0) seen.insert(Effect::syncMenu);
            if (qobject_cast<ConfirmViewController*>(view().topOverlay())) seen.insert(Effect::confirmation);
            if (std::filesystem::exists(exportedFile)) seen.insert(Effect::exported);
            if (state.favourite()) seen.insert(Effect::favourites);
            // A closed panel is settled first, and the control state is looked at only while the
            // panel is still visible.
            if (!controller->panel()->isVisible()) {
                seen.insert(Effect::closed);
            } else if (state.state() == ControlState::input) {
                seen.insert(typingAtOnce ? Effect::typingAtOnce : Effect::typingNextTurn);
            }
            // Comparing whole sets catches an additional effect as well as an absent one.
            EXPECT_EQ(seen, std::set<Effect>{effectOf(shortcut.action)});
            controller->close();
        }
    }
    state.setFavourite(false);
}

// The help page spells out every key a chip names, so a key changed in the table and not on the
// page fails here.
TEST(SearchHelpPageTest, TheShortcutPageNamesEveryChipsKey) {
    const auto page = SearchHelpPages::page("shortcut.html");
    ASSERT_TRUE(page);
    for (const auto& shortcut : panelShortcuts()) {
        const auto label = spelledKeyLabel(shortcut.keyCode, shortcut.modifiers);
        // The surrounding tags make the match exact: a bare "F1" would also be found inside "F12".
        EXPECT_TRUE(page->contains(QString::fromStdString("<b>" + label + "</b>"))) << label;
    }
}

// The letter that switches to typing goes to the input method once the field has the focus, and
// reaches the field itself only when the input method lets it pass.
TEST_F(SearchPanelPartsTest, TheLetterThatStartsTypingGoesThroughTheInputMethod) {
    storeSomeClips();
    for (const bool takesIt : {true, false}) {
        SCOPED_TRACE(takesIt ? "the input method takes the letter" : "the input method lets it pass");
        QStringList offered;
        bool fieldHadFocus = false;
        // This stands in for the input method: it records each letter offered and answers whether
        // it takes it. view() is looked up when the letter comes, by which time open() has stored
        // the new controller.
        open([&](const QKeyEvent& event) {
            offered << event.text();
            fieldHadFocus = view().textInput()->hasFocus();
            return takesIt;
        });
        ASSERT_EQ(state.state(), ControlState::select);
        press(Qt::Key_N);
        pump(20ms);
        EXPECT_EQ(offered, QStringList{"n"});
        EXPECT_TRUE(fieldHadFocus);
        EXPECT_EQ(state.state(), ControlState::input);
        // A letter that was taken belongs to the input method, so the field stays empty; one that
        // was let pass is entered as "n".
        EXPECT_EQ(view().textInput()->text(), takesIt ? "" : "n");
        // Later letters come to the field through the window system's own delivery.
        press(Qt::Key_I);
        // The count stays at 1, because the hand-over applies to the letter that begins the typing
        // and not to those after it.
        EXPECT_EQ(offered.size(), 1);
        EXPECT_EQ(view().textInput()->text(), takesIt ? "i" : "ni");
        controller->close();
    }
}

TEST(SearchViewGeometryTest, WidgetFramesAreYUpAndAlignmentsNeedAParentOrSibling) {
    QWidget parent;
    parent.resize(200, 100);
    auto* view = new QWidget(&parent);
    setFrame(view, {10, 20, 30, 40});
    // Here that is 100 - 20 - 40 = 40.
    EXPECT_EQ(view->geometry(), QRect(10, 40, 30, 40)) << "Qt's y is the parent's height - y - height";
    EXPECT_EQ(frameOf(view), (ViewFrame{10, 20, 30, 40}));
    auto* sibling = new QWidget(&parent);
    setFrame(sibling, {100, 10, 50, 40});
    alignRight(view, &parent);
    // Against the parent, the right edges meet at 200, so x = 200 - 30 = 170.
    EXPECT_EQ(frameOf(view).x, 170);
    alignRight(view, sibling);
    // Against a sibling, its own right edge counts: 100 + 50 - 30 = 120.
    EXPECT_EQ(frameOf(view).x, 120);
    auto* small = new QWidget(&parent);
    setFrame(small, {0, 0, 10, 10});
    alignCenterY(small, sibling);
    // The sibling's middle is at 10 + 40 / 2 = 30; half of the small widget's 10 is taken off,
    // which leaves 25.
    EXPECT_EQ(frameOf(small).y, 25);
    QWidget stranger;
    // Large enough for a wrong alignment to show: lining up with its right edge would move the
    // small widget to x = 490, and centring on it to y = 245.
    stranger.resize(500, 500);
    const QRect before = small->geometry();
    alignRight(small, &stranger);
    alignCenterY(small, &stranger);
    alignRight(small, small);
    EXPECT_EQ(small->geometry(), before);

    QWidget empty;
    removeAllSubviews(&empty);
    EXPECT_TRUE(empty.children().isEmpty());
    removeAllSubviews(&parent);
    EXPECT_TRUE(parent.findChildren<QWidget*>().isEmpty());
    // removeAllSubviews detaches the children without deleting them. The parent's destructor no
    // longer reaches them, so the test frees them itself.
    for (auto* child : {view, sibling, small}) {
        EXPECT_EQ(child->parentWidget(), nullptr);
        delete child;
    }

    QWidget plain;
    const QColor before_colour = plain.palette().color(plain.backgroundRole());
    setLayerBackgroundColor(&plain, QColor(Qt::red));
    EXPECT_EQ(plain.palette().color(plain.backgroundRole()), before_colour) << "no background of its own: no effect";
    plain.setAutoFillBackground(true);
    setLayerBackgroundColor(&plain, QColor(Qt::red));
    EXPECT_EQ(plain.palette().color(plain.backgroundRole()), QColor(Qt::red));
    setLayerBackgroundColor(&plain, std::nullopt);
    // The widget still fills its background, but with a fully transparent colour, so the earlier
    // red is gone.
    EXPECT_EQ(plain.palette().color(plain.backgroundRole()).alpha(), 0) << "an absent colour clears it";
}

}  // namespace
}  // namespace tessaly::search
