// The panel's actions, the clip preview, its menus and the help pages as the user meets them:
// real widgets on the test display over a real clip store, recording stand-ins of the service,
// sync and plug-in seams, an in-memory clipboard and key sender.
#include "capture/ClipController.h"
#include "capture/PluginTextProcessor.h"
#include "capture/ServiceCalls.h"
#include "capture/SyncCalls.h"
#include "platform/KeyCombination.h"
#include "platform/QtMainQueue.h"
#include "platform/memory/MemoryPasteboard.h"
#include "platform/memory/RecordingWorkspace.h"
#include "plugins/PluginObject.h"
#include "search/SearchDataManager.h"
#include "search/SearchShellCalls.h"
#include "search/ui/ClickSelectingTextViews.h"
#include "search/ui/ConfirmViewController.h"
#include "search/ui/PreviewContentViews.h"
#include "search/ui/SearchCollectionView.h"
#include "search/ui/SearchHelpPages.h"
#include "search/ui/SearchItemCell.h"
#include "search/ui/SearchLoadingViewController.h"
#include "search/ui/SearchOverlayKeys.h"
#include "search/ui/SearchPanelActions.h"
#include "search/ui/SearchPluginMenuItem.h"
#include "search/ui/SearchPreviewController.h"
#include "search/ui/SearchPreviewTextView.h"
#include "search/ui/SearchRowCell.h"
#include "search/ui/SearchTextField.h"
#include "search/ui/SearchTipBarView.h"
#include "search/ui/SearchViewController.h"
#include "search/ui/SearchWebViewController.h"
#include "store/files/ClipFileManager.h"
#include "store/paths/PathHelper.h"
#include "tests/search/SearchFixture.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/RecordingKeySender.h"
#include "tests/support/WidgetTests.h"
#include "tests/support/X11TestSession.h"
#include "widgets/ClipMenu.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <QWindow>

#include <gtest/gtest.h>

#include <filesystem>

namespace tessaly::search {
namespace {

using namespace std::chrono_literals;
using platform::modifier::kCommand;
using platform::modifier::kShift;
using platform::testing::pumpFor;
using platform::testing::pumpUntil;

// The initialiser runs with the other statics, before main, so the environment is registered by
// the time GoogleTest starts the tests. GoogleTest takes ownership of the object and deletes it;
// the pointer here must not be deleted.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::ClipDatabaseEnvironment);

void ensureApplication() { platform::testing::ensureWidgetApplication("search-actions-test"); }

void screenshot(const QString& name) { platform::testing::saveScreen("search-" + name, 400ms); }  // past the fade-in

// Notes what the panel asks for before any completion runs, so a test can tell a request that was
// never made from one that was made and answered.
struct RecordingService : ServiceCalls {
    // The hash is noted first, then the base class does its own work with the completion moved
    // into it. A record without a hash still leaves an entry, an empty one, so the number of
    // entries equals the number of calls.
    void deleteClip(const HistoryModel& record, std::function<void()> completion) override {
        deleted.push_back(record.file_hash().value_or(""));
        ServiceCalls::deleteClip(record, std::move(completion));
    }
    // The completion is answered, not dropped: the loading overlay of a logged-in unmark stays up
    // until an answer comes. A record without a favourite value is noted as 0.
    void setFavourite(const HistoryModel& record, ServiceCompletion completion) override {
        favourites.push_back(record.favourite().value_or(0));
        completeNotSent(std::move(completion));
    }
    std::vector<std::string> deleted;
    std::vector<std::int64_t> favourites;
};

// Neither override calls the base class, so a test sees that a sync was asked for without one
// being started through these two calls.
struct RecordingSync : SyncCalls {
    void favouriteProcess() override { ++favouriteRuns; }
    void syncWithType(const std::string& type) override { syncs.push_back(type); }
    int favouriteRuns = 0;
    std::vector<std::string> syncs;
};

// The result wraps the text in « and », so a pasted result can't be mistaken for the clip it came
// from. Each run is noted as id, colon and input text, for example "p101:hello plug-ins".
struct StandInPlugins : PluginTextProcessor {
    std::vector<PluginListing> listPlugins() override { return listing; }
    std::optional<std::string> processText(const std::string& text, const PluginObject& plugin) override {
        runs.push_back(plugin.plugin_bundle_id.value_or("") + ":" + text);
        return "«" + text + "»";
    }
    // The listing keeps the order of the calls. Each entry gets an object of its own carrying the
    // same id, which is the id that processText later writes into runs.
    void add(const std::string& id, const std::string& name, std::int64_t count) {
        auto object = std::make_shared<PluginObject>();
        object->plugin_bundle_id = id;
        object->plugin_name = name;
        listing.push_back({id, name, "turns " + name, count, object});
    }
    std::vector<PluginListing> listing;
    std::vector<std::string> runs;
};

class SearchActionsTest : public ::testing::Test {
protected:
    // The application comes first because Qt widgets need one. The queue installed here serves the
    // whole suite and is a different object from the fixture's mainQueue, which feeds only the
    // state.
    static void SetUpTestSuite() {
        ensureApplication();
        platform::MainQueue::install(std::make_unique<platform::QtMainQueue>());
    }
    void SetUp() override {
        ASSERT_TRUE(platform::testing::hasDisplay());
        test::clearHistory();
        test::clearIndex();
        clips.stopClipObserver();
        auto service = std::make_unique<RecordingService>();
        this->service = service.get();
        ServiceCalls::install(std::move(service));
        auto sync = std::make_unique<RecordingSync>();
        this->sync = sync.get();
        SyncCalls::install(std::move(sync));
        auto plugins = std::make_unique<StandInPlugins>();
        this->plugins = plugins.get();
        PluginTextProcessor::install(std::move(plugins));
        auto workspace = std::make_unique<platform::RecordingWorkspace>();
        this->workspace = workspace.get();
        platform::Workspace::install(std::move(workspace));
        SearchShellCalls::rebuildStatusMenu().install([this] { ++menuBuilds; });
    }
    // A popup that a failed assertion left open is closed first. The view then goes while the
    // state and the clip controller it was built with still exist, and the short pump lets events
    // that are still queued run before they are destroyed too.
    void TearDown() override {
        if (auto* menu = QApplication::activePopupWidget()) menu->close();
        view.reset();
        pumpFor(50ms);
    }
    void open() {
        view = std::make_unique<SearchViewController>(state, SearchSource::store(), clips);
        // Closing is only counted and the view stays on screen, so one test can go on pressing
        // keys after a paste has "closed" the panel.
        view->closeWindow = [this] {
            ++closes;
            order.push_back("close");
        };
        view->resize(960, 600);
        view->move(100, 100);
        view->show();
        view->activateWindow();
        view->reloadResults();
        // A window manager maps and activates windows in its own time. Without this wait the focus
        // request that follows could come before the window is able to take it.
        ASSERT_TRUE(pumpUntil([this] { return exposed(*view) && view->isActiveWindow(); }, 10s));
        // The results get the focus on a later turn, after the first row was selected.
        state.setState(ControlState::select);
        ASSERT_TRUE(pumpUntil([this] { return view->collectionView()->hasFocus(); }, 10s));
    }
    // windowHandle() is null until the widget has a native window, so it has to be tested before
    // isExposed() is called on it.
    static bool exposed(const QWidget& widget) { return widget.windowHandle() && widget.windowHandle()->isExposed(); }
    // Hands the key straight to a key manager, without a Qt event. The topmost overlay's answer is
    // final, even when it is false: Shift+Ctrl+P over an image preview returns false and does not
    // fall through to the panel's own plug-in menu.
    bool press(std::uint16_t code, std::uint64_t modifiers = 0) {
        const KeyPress key{code, modifiers};
        if (auto* overlay = view->topOverlay()) return overlay->keyman().handleKey(key);
        return view->keyman().handleKey(key);
    }
    BaseSearchOverlyViewController* top() { return view->topOverlay(); }
    // The result is null both when no overlay is shown and when the top one is of another type, so
    // a check against null also proves which overlay is on top.
    template <class T>
    T* topAs() {
        return qobject_cast<T*>(top());
    }
    // The index counts within the selected row only. A test that may have left that row has to
    // select it again first.
    void selectItem(int index) {
        auto* row = view->collectionView()->cellForRow(view->collectionView()->selectedRow());
        ASSERT_NE(row, nullptr);
        row->selectItem(index);
    }
    // Looks the cell up afresh on each call, because a reload may replace cells. It is null when
    // the selected row has no cell.
    SearchItemCell* selectedCell() {
        auto* row = view->collectionView()->cellForRow(view->collectionView()->selectedRow());
        return row ? row->item(row->selectedItem()) : nullptr;
    }
    // Goes through the key, so it previews the clip selected in the panel and needs the panel free
    // of overlays when called. Waiting for done() covers the content but not a decoded image,
    // which the image tests wait for separately. Null is returned when no preview came up.
    SearchPreviewController* openPreview() {
        EXPECT_TRUE(press(key::kI, kShift | kCommand));
        auto* preview = topAs<SearchPreviewController>();
        EXPECT_NE(preview, nullptr);
        pumpUntil([&] { return preview && preview->done(); });
        return preview;
    }
    // In a Qt action's text the shortcut follows a tab, so only the part before the tab is the
    // title. A separator is returned as "-" and keeps its place, so list positions match those in
    // actions().
    static QStringList titles(QMenu* menu) {
        QStringList found;
        for (auto* action : menu->actions())
            found << (action->isSeparator() ? "-" : action->text().section('\t', 0, 0));
        return found;
    }
    // A clip can have a history row and a favourite row under the same hash, hence the category.
    // No matching row gives -1. The result is written through a reference, which relies on
    // inDatabase running the function before it returns.
    static std::int64_t favouriteOf(const std::string& name, const std::string& category) {
        std::int64_t value = 0;
        DBObject::inDatabase([&](Database& db) {
            value = db.intForQuery("select favourite from History where file_hash = '" + test::hashOf(name) +
                                   "' and category = '" + category + "'")
                        .value_or(-1);
        });
        return value;
    }

    // Members are built from top to bottom and destroyed in reverse, so the lock is taken before
    // any other member exists and released after the last of them is gone.
    platform::testing::X11SessionLock lock;
    platform::QtMainQueue mainQueue;
    // Built on mainQueue and therefore declared below it. In the same way clips stands below the
    // pasteboard and key sender it takes, and view below both state and clips.
    SearchDataManager state{mainQueue};
    platform::MemoryPasteboard pasteboard;
    platform::RecordingKeySender keys;
    ClipController clips{pasteboard, keys};
    RecordingService* service = nullptr;
    RecordingSync* sync = nullptr;
    StandInPlugins* plugins = nullptr;
    platform::RecordingWorkspace* workspace = nullptr;
    std::unique_ptr<SearchViewController> view;
    int closes = 0;
    int menuBuilds = 0;
    std::vector<std::string> order;
};

// "gone" has the later time, 200 against 100, so it is the first item and the selected one, and
// the delete key acts on it. The row and the content file are checked apart, because they are
// stored apart.
TEST_F(SearchActionsTest, ADeleteIsConfirmedRunsUnderTheLoadingOverlayAndTakesRowsAndFiles) {
    test::storeClip("keep", "keep me", 100);
    test::storeClip("gone", "delete me", 200);
    open();
    ASSERT_EQ(state.history()->content(), "gone");
    ASSERT_TRUE(press(key::kD, kCommand));
    auto* confirm = topAs<ConfirmViewController>();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->titleLabel()->text(), "确认删除? 删除后无法恢复");
    EXPECT_TRUE(service->deleted.empty());  // nothing before the confirmation
    screenshot("delete-confirmation");
    // The button gets the focus only while events are pumped, and Return acts on the focused
    // button, so pressing it earlier would not confirm.
    ASSERT_TRUE(pumpUntil([&] { return confirm->confirmButton()->hasFocus(); }));
    ASSERT_TRUE(press(key::kReturn));  // Return clicks the focused confirm button
    // The loading overlay swallows every key, Escape too, until the store has deleted.
    auto* loading = topAs<SearchLoadingViewController>();
    // No events are pumped between Return and this check. The overlay is found here only if the
    // deletion does not finish inside the key press itself.
    ASSERT_NE(loading, nullptr);
    EXPECT_TRUE(press(key::kEscape));
    EXPECT_EQ(top(), loading);
    ASSERT_TRUE(pumpUntil([&] { return top() == nullptr; }));
    EXPECT_EQ(service->deleted, std::vector<std::string>{test::hashOf("gone")});
    EXPECT_EQ(test::rowCount("file_hash = '" + test::hashOf("gone") + "'"), 0);
    EXPECT_FALSE(ClipFileManager::sharedInstance().getStringWithMd5(test::hashOf("gone")));
    EXPECT_TRUE(ClipFileManager::sharedInstance().getStringWithMd5(test::hashOf("keep")));
    EXPECT_EQ(view->collectionView()->rowCount(), 1);
}

// Marking and unmarking use the same call and the same record. What the record holds decides which
// one happens: a positive favourite value leads to the question, any other value marks at once.
TEST_F(SearchActionsTest, MarkingIsImmediateAndALoggedOutUnmarkLeavesNoFavouriteBehind) {
    test::storeClip("clip", "some text", 100);
    open();
    auto record = state.history();
    ASSERT_TRUE(record);
    view->actions().toggleFavourite(record, selectedCell());
    EXPECT_EQ(top(), nullptr);  // no confirmation to mark
    // Marking changes the record in place, so its value can be compared with the store. The
    // favourite row and the history row must carry the same number.
    const auto marked = record->favourite().value_or(0);
    EXPECT_GT(marked, 0);
    EXPECT_EQ(favouriteOf("clip", kCategoryFavourite), marked);
    EXPECT_EQ(favouriteOf("clip", kCategoryHistory), marked);
    EXPECT_EQ(sync->favouriteRuns, 1);
    // The status menu is rebuilt on a later turn, so the count is awaited before it is compared;
    // more than one rebuild by then would fail the next line.
    ASSERT_TRUE(pumpUntil([&] { return menuBuilds > 0; }, 5s));
    EXPECT_EQ(menuBuilds, 1);

    view->actions().toggleFavourite(record, selectedCell());
    auto* confirm = topAs<ConfirmViewController>();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->titleLabel()->text(), "确认取消收藏?");
    confirm->comfirmClicked();
    EXPECT_EQ(favouriteOf("clip", kCategoryFavourite), -1);  // the favourite row is gone
    // Unlike the favourite row, the history row stays. Its value turns negative instead of going
    // back to 0.
    EXPECT_LT(favouriteOf("clip", kCategoryHistory), 0);
    EXPECT_LT(record->favourite().value_or(0), 0);
    EXPECT_TRUE(service->favourites.empty());  // logged out: nothing sent
}

TEST_F(SearchActionsTest, ALoggedInUnmarkSendsTheRemovalUnderTheLoadingOverlay) {
    // One favourite clip is two rows under the same hash, both holding 500. The panel finds the
    // clip through its history row, while the favourite row is the one checked at the end.
    test::storeClip("fav", "a favourite", 100, kCategoryFavourite, 500);
    test::insertRow({.name = "fav", .time = 100, .favourite = 500});  // its history row
    open();
    // A second set of actions over the same view, with a login check that says yes and a clock
    // fixed at 1000. It puts its overlays on that view, so top() finds them. An unmark sends the
    // negated time, here -1000.
    SearchPanelActions loggedIn(
        *view, state, {clips, *service, *sync, *plugins, [] { return true; }, [] { return std::int64_t{1000}; }});
    auto record = state.history();
    ASSERT_TRUE(record);
    ASSERT_EQ(record->favourite(), 500);
    loggedIn.toggleFavourite(record, selectedCell());
    auto* confirm = topAs<ConfirmViewController>();
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(service->favourites.empty());  // nothing before the confirmation
    confirm->comfirmClicked();
    EXPECT_EQ(service->favourites, std::vector<std::int64_t>{-1000});
    // The loading overlay goes up because a request was sent; in the logged-out case nothing is
    // sent and nothing has to be waited for.
    EXPECT_NE(topAs<SearchLoadingViewController>(), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return top() == nullptr; }));  // the answer removes it
    EXPECT_EQ(favouriteOf("fav", kCategoryFavourite), 500);    // the store keeps what the service left
}

TEST_F(SearchActionsTest, WithoutASelectedClipTheClipKeysAreTakenAndDoNothing) {
    open();
    ASSERT_FALSE(state.history());
    // Delete, preview and the plug-in menu need a clip, as does Shift+Ctrl+N. With an empty
    // history each key still counts as handled, so it is not passed on to anything else.
    const std::pair<std::uint16_t, std::uint64_t> clipKeys[] = {
        {key::kD, kCommand}, {key::kI, kShift | kCommand}, {key::kN, kShift | kCommand}, {key::kP, kShift | kCommand}};
    for (const auto& [code, modifiers] : clipKeys) {
        EXPECT_TRUE(press(code, modifiers)) << code;
        EXPECT_EQ(top(), nullptr) << code;
        EXPECT_EQ(view->actions().shownMenu(), nullptr) << code;
    }
    // The tip's own route answers differently from the key: it returns false when there is no clip
    // to delete.
    EXPECT_FALSE(view->tipSelected(SearchTipType::delete_));
    EXPECT_EQ(top(), nullptr);
}

TEST_F(SearchActionsTest, ThePluginMenuKeysByUseAndRunsTheLivePluginOnly) {
    test::storeClip("plug", "hello plug-ins", 100);
    // Builds p100 to p130 with counts falling from 100 to 70, so the order by use is the order of
    // the ids and the first choice is p100.
    for (int i = 0; i < 31; ++i) plugins->add("p" + std::to_string(100 + i), "插件 " + std::to_string(i), 100 - i);
    open();
    ASSERT_TRUE(press(key::kP, kShift | kCommand));
    QMenu* menu = view->actions().shownMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return menu->isVisible(); }));
    EXPECT_TRUE(state.menu_showed);
    screenshot("plugin-menu");
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 33);  // title, separator, 31 plug-ins
    EXPECT_EQ(actions[0]->text(), "hello plug-ins");
    // Plug-ins start at index 2, after title and separator. Thirty of them get a key, from "1" at
    // index 2 to ";" at index 31; the 31st plug-in, at index 32, is listed without one.
    EXPECT_EQ(widgets::ClipMenu::keyEquivalent(actions[2]), QChar('1'));
    EXPECT_EQ(widgets::ClipMenu::keyEquivalent(actions[31]), QChar(';'));
    EXPECT_TRUE(widgets::ClipMenu::keyEquivalent(actions[32]).isNull());
    // Ctrl+2 in the open menu chooses the second most used plug-in.
    QTest::keyClick(menu, Qt::Key_2, Qt::ControlModifier);
    ASSERT_TRUE(pumpUntil([&] { return !plugins->runs.empty(); }));
    EXPECT_FALSE(state.menu_showed);
    EXPECT_EQ(plugins->runs, std::vector<std::string>{"p101:hello plug-ins"});
    EXPECT_EQ(closes, 1);
    // The panel has to be closed before the paste, so that the keystroke reaches the program
    // behind it. That is why closes is already 1 while the paste is still being awaited.
    ASSERT_TRUE(pumpUntil([&] { return keys.pastes == 1; }));
    EXPECT_EQ(pasteboard.contents()->string, "«hello plug-ins»");
    EXPECT_EQ(clips.skiped(), "«hello plug-ins»");  // not stored as a new clip

    // A plug-in removed between the menu and the choice runs nothing.
    ASSERT_TRUE(press(key::kP, kShift | kCommand));
    menu = view->actions().shownMenu();
    ASSERT_TRUE(pumpUntil([&] { return menu && menu->isVisible(); }));
    // The open menu still shows p100, but the choice looks the plug-in up in the current listing.
    // It isn't found, so the panel closes a second time with no run and no paste.
    plugins->listing.erase(plugins->listing.begin());  // p100, the first item
    menu->actions()[2]->trigger();
    menu->close();
    pumpFor(50ms);  // time for a run that must not come
    EXPECT_EQ(plugins->runs.size(), 1u);
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(keys.pastes, 1);
}

TEST_F(SearchActionsTest, TheSyncMenuFollowsTheFavouritesFilter) {
    open();
    view->toggleFavouriteFilter();
    ASSERT_TRUE(press(key::kZ, kShift | kCommand));
    QMenu* menu = view->actions().shownMenu();
    ASSERT_TRUE(pumpUntil([&] { return menu && menu->isVisible(); }));
    screenshot("sync-menu");
    EXPECT_EQ(titles(menu), (QStringList{"快速同步", "从云端同步所有记录(收藏)"}));
    int quickSyncs = 0;
    // The handler holds a reference to a local counter, so it has to be taken out again before the
    // test returns; the reset at the end does that.
    SearchShellCalls::quickSync().install([&] { ++quickSyncs; });
    // trigger() runs the action without closing the menu, so both items can be used on one open
    // menu and it is closed by hand afterwards.
    menu->actions()[1]->trigger();
    menu->actions()[0]->trigger();
    menu->close();
    EXPECT_EQ(sync->syncs, std::vector<std::string>{"fav"});
    EXPECT_EQ(quickSyncs, 1);
    SearchShellCalls::quickSync().reset();
}

// The times 300, 200 and 100 put text, image and file at items 0, 1 and 2 of the first row, which
// is what the later selectItem calls rely on.
TEST_F(SearchActionsTest, ThePreviewShowsEachKindWithItsTipsAndKeys) {
    // A text with links and a phone number, an image, a text file.
    test::storeClip(
        "text", "会议纪要：请看 https://example.com/plan 和 www.qq.com。\n电话 13812345678，邮件 li@example.cn", 300);
    ClipFileManager::sharedInstance().saveData(
        platform::testing::encodeImage(platform::testing::patternImage().scaled(320, 200), "PNG"),
        test::hashOf("image"));
    test::insertRow({.name = "image", .time = 200, .type = "image_png"});
    const std::string fileHash = test::hashOf("file");
    ClipFileManager::sharedInstance().saveString("第一行\nsecond line of the file\n", fileHash);
    test::insertRow({.name = "file", .time = 100, .type = "file_txt"});
    // The name shown by the file view comes from this column; the content is stored under the hash
    // alone.
    DBObject::inDatabase([&](Database& db) {
        db.executeUpdate("update History set file_name = 'notes.txt' where file_hash = ?", {fileHash});
    });
    open();

    auto* preview = openPreview();
    ASSERT_NE(preview, nullptr);
    using Tip = SearchTipType;
    EXPECT_EQ(preview->tipsView()->model().sortedArray(),
              (std::vector<Tip>{Tip::delete_, Tip::help, Tip::cancel, Tip::plugin, Tip::download}));
    auto* text = preview->textView();
    EXPECT_TRUE(text->isVisible());
    std::vector<TextSegmentType> types;
    for (const auto& segment : text->segments) types.push_back(segment.type);
    using T = TextSegmentType;
    // "。" ends the first paragraph as a sentence of its own.
    EXPECT_EQ(types, (std::vector<T>{T::sentence, T::url, T::sentence, T::url, T::sentence, T::sentence, T::phone,
                                     T::sentence, T::url}));
    // Tab visits every segment, then starts again.
    for (std::size_t i = 0; i < text->segments.size(); ++i) {
        EXPECT_TRUE(press(key::kTab));
        // Ranges count document positions, while selectedText() returns stored characters.
        // Comparing them with the shown text works here because this clip holds only plain line
        // feeds, which display does not alter.
        const auto range = text->segments[i].range;
        EXPECT_EQ(text->selectedText(), text->toPlainText().mid(range.location, range.length)) << i;
    }
    // Nine presses have reached the last segment, so the tenth goes round to index 0 and the
    // eleventh lands on index 1, the link that the reload below must leave selected.
    EXPECT_TRUE(press(key::kTab));
    EXPECT_EQ(text->currentSegmentIndex, 0u);
    EXPECT_TRUE(press(key::kTab));  // the first link
    screenshot("preview-text");
    preview->loadContent();  // once only: the selection stays
    EXPECT_EQ(text->selectedText(), "https://example.com/plan");
    EXPECT_TRUE(press(key::kEscape));
    EXPECT_EQ(top(), nullptr);

    view->collectionView()->selectRow(0);
    selectItem(1);
    preview = openPreview();
    EXPECT_EQ(preview->tipsView()->model().sortedArray(),
              (std::vector<Tip>{Tip::delete_, Tip::help, Tip::cancel, Tip::download}));
    EXPECT_TRUE(pumpUntil([&] { return !preview->imageView()->image().isNull(); }));
    // The two keys differ on purpose in their answer: Tab is taken although there is nothing to
    // select, while the plug-in key is refused.
    EXPECT_TRUE(press(key::kTab));                    // nothing on an image
    EXPECT_FALSE(press(key::kP, kShift | kCommand));  // no plug-ins for an image
    EXPECT_EQ(preview->shownMenu(), nullptr);
    screenshot("preview-image");
    preview->dismissController();

    selectItem(2);
    preview = openPreview();
    EXPECT_TRUE(preview->fileView()->isVisible());
    EXPECT_EQ(preview->fileView()->name(), "notes.txt");
    // The size is in bytes, not characters: three Chinese characters of 3 bytes and a line feed
    // make 10, and the second line with its line feed makes 24.
    EXPECT_EQ(preview->fileView()->sizeText(), "34 B");
    EXPECT_TRUE(preview->fileView()->textView()->toPlainText().startsWith("第一行"));
    screenshot("preview-file");
    preview->dismissController();
}

// What the preview shows is not what it hands on: the selected characters of the stored text
// are pasted and given to a plug-in, no-break spaces, line separators and CR LF included.
TEST_F(SearchActionsTest, APreviewSelectionHandsOnTheStoredCharacters) {
    const std::string stored = "price\u00a0100\u2028next line\r\nthird\rfourth \U0001F600 end";
    test::storeClip("odd", stored, 100);
    plugins->add("p1", "plug", 1);
    open();
    auto* preview = openPreview();
    ASSERT_NE(preview, nullptr);
    auto* text = preview->textView();
    text->selectAll();
    EXPECT_EQ(text->selectedText().toStdString(), stored);
    // From the 7th document position over 19 positions, which cover 20 stored characters: CR LF
    // is one paragraph end in the document.
    text->selectRange({6, 19});
    // Counted in stored characters: 3 for "100", 1 separator, 9 for "next line", 2 for CR LF and 5
    // for "third" make 20. Document positions 6 to 24 cover the same text, with CR LF as the
    // single position 19.
    const std::string part = "100\u2028next line\r\nthird";
    EXPECT_EQ(text->selectedText().toStdString(), part);

    ASSERT_TRUE(press(key::kP, kShift | kCommand));  // the plug-in menu for the selection
    QMenu* menu = preview->shownMenu();
    ASSERT_TRUE(menu && pumpUntil([&] { return menu->isVisible(); }));
    // This menu begins with the plug-in itself, whereas in the panel's menu the plug-ins come
    // after a title and a separator.
    menu->actions().front()->trigger();
    menu->close();
    ASSERT_TRUE(pumpUntil([&] { return !plugins->runs.empty(); }));
    EXPECT_EQ(plugins->runs.front(), "p1:" + part);
}

// The plug-in menu opens below what it acts on, as the chips' menus do, never over it.
TEST_F(SearchActionsTest, ThePluginMenuOpensBelowTheItemOrTheField) {
    test::storeClip("first", "first clip", 200);
    test::storeClip("second", "second clip", 100);
    plugins->add("p1", "plug", 1);
    open();
    const auto globalRect = [](QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); };
    // Opens a menu, keeps its place on screen and closes it again. It waits until shownMenu() is
    // null, so the next call can't pick up the old menu. If no menu appears it returns an empty
    // rectangle, and the comparison with the expected place fails.
    const auto menuFor = [&](const std::function<void()>& show, const QString& name) -> QRect {
        show();
        QMenu* menu = view->actions().shownMenu();
        if (!menu || !pumpUntil([&] { return menu->isVisible(); })) return {};
        screenshot(name);
        const QRect shown = menu->geometry();
        menu->close();
        pumpUntil([&] { return view->actions().shownMenu() == nullptr; }, 5s);  // closed and deleted
        return shown;
    };
    selectItem(1);
    SearchItemCell* cell = selectedCell();
    ASSERT_NE(cell, nullptr);
    const QRect item = globalRect(cell);
    const QRect fromButton = menuFor([&] { view->showPluginMenu(state.history(), cell); }, "plugin-menu-item");
    // QRect's bottom is the last row inside the rectangle, top plus height minus 1. An item at y
    // 100 with height 50 ends at 149, so the extra 1 puts the menu at 150, the first row below it.
    EXPECT_EQ(fromButton.topLeft(), item.bottomLeft() + QPoint(0, 1)) << "from the item's button";
    const QRect fromKey = menuFor([&] { press(key::kP, kShift | kCommand); }, "plugin-menu-selected");
    EXPECT_EQ(fromKey.topLeft(), item.bottomLeft() + QPoint(0, 1)) << "from the selected item";

    // The same key now has to follow the focus: with the text field active and text typed, the
    // menu belongs under the field, not under the item selected before.
    state.setState(ControlState::input);
    ASSERT_TRUE(pumpUntil([&] { return view->textInput()->hasFocus(); }, 5s));
    QTest::keyClicks(view->textInput(), "typed");
    const QRect field = globalRect(view->textInput());
    const QRect fromField = menuFor([&] { press(key::kP, kShift | kCommand); }, "plugin-menu-field");
    EXPECT_EQ(fromField.topLeft(), field.bottomLeft() + QPoint(0, 1)) << "from the field";
}

// A large image is decoded on a worker at the size the preview shows it, not on the GUI thread
// at its full size.
TEST_F(SearchActionsTest, APreviewDecodesALargeImageOffTheGuiThreadAtTheViewsSize) {
    QImage big(4000, 4000, QImage::Format_RGB32);
    for (int y = 0; y < big.height(); ++y) {
        // The cast fits Format_RGB32, where every pixel is one 32-bit value. Filling whole lines
        // avoids a setPixel call for each of the 16 million pixels.
        auto* line = reinterpret_cast<QRgb*>(big.scanLine(y));
        for (int x = 0; x < big.width(); ++x) line[x] = qRgb(x % 256, y % 256, (x + y) % 256);
    }
    // The file is written straight to the path the store derives from the hash, so a row with the
    // same hash is all that is needed to make it a clip.
    ASSERT_TRUE(big.save(QString::fromStdString(*PathHelper::getBaseFilePath(test::hashOf("big"))), "PNG"));
    test::insertRow({.name = "big", .time = 100, .type = "image_png"});
    open();
    QElapsedTimer shown;
    shown.start();
    auto* preview = openPreview();
    ASSERT_NE(preview, nullptr);
    RecordProperty("preview_open_gui_ms", static_cast<int>(shown.elapsed()));  // a figure, not a limit
    // Hides the fixture's view for the rest of the test; from here on the name means the image
    // view in the preview.
    auto* view = preview->imageView();
    ASSERT_TRUE(pumpUntil([&] { return !view->image().isNull(); }, 20s));
    EXPECT_LE(view->image().width(), view->width());
    EXPECT_LE(view->image().height(), view->height());
    // The source is square, so equal sides show that it was scaled evenly, whatever the shape of
    // the view that limits it.
    EXPECT_EQ(view->image().width(), view->image().height()) << "proportions kept";
    screenshot("preview-large-image");
}

// The preview keeps the clip it was opened with. Deleting must use that clip and not the panel's
// selection, which is moved to the other one in between.
TEST_F(SearchActionsTest, DeletingFromThePreviewTakesThePreviewedClip) {
    test::storeClip("shown", "the previewed one", 200);
    test::storeClip("other", "selected in the panel", 100);
    open();
    auto shown = state.history();
    ASSERT_EQ(shown->content(), "shown");
    view->actions().preview(shown);
    auto* preview = topAs<SearchPreviewController>();
    ASSERT_NE(preview, nullptr);
    selectItem(1);  // the panel now selects another clip, as an item's preview button leaves it
    ASSERT_EQ(state.history()->content(), "other");
    EXPECT_TRUE(press(key::kD, kCommand));
    auto* confirm = topAs<ConfirmViewController>();
    ASSERT_NE(confirm, nullptr);  // above the preview
    confirm->comfirmClicked();
    // The confirmation, the loading overlay and the preview all have to be gone, since top() is
    // null only when no overlay is left.
    ASSERT_TRUE(pumpUntil([&] { return top() == nullptr; }));  // the preview went too
    EXPECT_EQ(service->deleted, std::vector<std::string>{test::hashOf("shown")});
    EXPECT_EQ(test::rowCount(), 1);
}

// A help page is one more overlay above what is shown. Escape goes to the top overlay alone, so
// the preview below must still be the same object afterwards.
TEST_F(SearchActionsTest, HelpPagesOpenOverWhatIsShownAndEscapeClosesOnlyThem) {
    test::storeClip("help", "text", 100);
    open();
    ASSERT_TRUE(view->actions().showShortcutHelp());
    auto* help = topAs<SearchWebViewController>();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->webView()->toPlainText().contains("Ctrl+Y"));
    screenshot("help-shortcut");
    help->button()->click();
    EXPECT_EQ(top(), nullptr);

    auto* preview = openPreview();
    EXPECT_TRUE(press(key::kF1));
    help = topAs<SearchWebViewController>();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->webView()->toPlainText().contains("Shift+Tab"));
    EXPECT_TRUE(press(key::kEscape));
    EXPECT_EQ(top(), preview);

    // Without the pages, F1 shows nothing.
    const auto lookup = SearchHelpPages::isFile();
    // isFile() returns a reference to a function shared by the whole process, so the saved one has
    // to be put back or later tests would find no help pages. F1 still counts as taken when there
    // is no page.
    SearchHelpPages::isFile() = [](std::string_view) { return false; };
    EXPECT_TRUE(press(key::kF1));
    EXPECT_EQ(top(), preview);
    SearchHelpPages::isFile() = lookup;
}

TEST_F(SearchActionsTest, TheContextMenuOffersOpenLinkOnlyForSelectedLinks) {
    test::storeClip("links", "a http://one.com b 13812345678 c http://two.com", 100);
    open();
    auto* preview = openPreview();
    auto* text = preview->textView();
    // A copy, so the ranges stay usable while selections change. The phone number is at index 3,
    // the links at 1 and 5.
    const auto segments = text->segments;  // a, link, b, phone, c, link
    ASSERT_EQ(segments.size(), 6u);

    // Return with nothing selected: copy-and-paste and plug-ins, no open-link.
    ASSERT_TRUE(press(key::kReturn));
    ASSERT_TRUE(pumpUntil([&] { return preview->shownMenu() && preview->shownMenu()->isVisible(); }));
    // Only the first titles are compared, because the menu goes on with further items. The third
    // must simply not be the link item.
    QStringList items = titles(preview->shownMenu()).mid(0, 3);
    EXPECT_EQ(items.mid(0, 2), (QStringList{"复制并粘贴", "插件"}));
    EXPECT_NE(items[2], "打开链接");
    preview->shownMenu()->close();

    // Both links selected: one open-link item that opens both, in order.
    text->selectRange({segments[1].range.location, segments[5].range.end() - segments[1].range.location});
    // The selection runs from the start of the first link to the end of the second, position 2 to
    // 47, so its length is 45. The plain words and the phone number in between must add nothing to
    // the opened links.
    ASSERT_TRUE(press(key::kReturn));
    QMenu* menu = preview->shownMenu();
    ASSERT_TRUE(pumpUntil([&] { return menu && menu->isVisible(); }));
    screenshot("preview-context-menu");
    EXPECT_EQ(titles(menu).mid(0, 3), (QStringList{"复制并粘贴", "插件", "打开链接"}));
    EXPECT_EQ(titles(menu).count("打开链接"), 1);
    menu->actions()[2]->trigger();
    menu->close();
    EXPECT_EQ(workspace->openedURLs(), (std::vector<std::string>{"http://one.com", "http://two.com"}));

    // A phone number carries no link.
    text->selectRange(segments[3].range);
    ASSERT_TRUE(press(key::kReturn));
    menu = preview->shownMenu();
    ASSERT_TRUE(pumpUntil([&] { return menu && menu->isVisible(); }));
    EXPECT_FALSE(titles(menu).contains("打开链接"));
    EXPECT_EQ(titles(menu).mid(0, 2), (QStringList{"复制并粘贴", "插件"}));

    // Copy and paste of the selected segment: written (and recorded), panel closed, pasted.
    menu->actions()[0]->trigger();
    menu->close();
    ASSERT_TRUE(pumpUntil([&] { return keys.pastes == 1; }));
    EXPECT_EQ(pasteboard.contents()->string, "13812345678");
    EXPECT_EQ(closes, 1);
    // Unlike a plug-in's result, this text is not marked to be skipped, so it can become a clip of
    // its own.
    EXPECT_FALSE(clips.skiped());
}

TEST_F(SearchActionsTest, CopyAndSelectAllThatNoKeyTakesReachTheFocusedText) {
    test::storeClip("copy", "copy this text", 100);
    open();
    auto* preview = openPreview();
    auto* text = preview->textView();
    ASSERT_TRUE(pumpUntil([&] { return text->hasFocus(); }));
    const QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    const QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    const QKeyEvent other(QEvent::KeyPress, Qt::Key_B, Qt::ControlModifier);
    // The answer says whether the key is used up. False lets the Qt event go on to the focused
    // text, which then copies or selects all by itself.
    EXPECT_FALSE(overlayTakesKey(*preview, text, {8, kCommand}, copy));  // goes on to the text
    EXPECT_FALSE(overlayTakesKey(*preview, text, {0, kCommand}, selectAll));
    EXPECT_TRUE(overlayTakesKey(*preview, text, {11, kCommand}, other));       // dropped
    // The event here is Ctrl+B while the key code is the one for delete, and the confirmation
    // still opens: the preview's own keys are matched by the code, not by the Qt event.
    EXPECT_TRUE(overlayTakesKey(*preview, text, {key::kD, kCommand}, other));  // the preview's own
    EXPECT_NE(topAs<ConfirmViewController>(), nullptr);
}

// The row exists but no content was saved under its hash. The preview must still finish loading,
// and Tab is taken although there are no segments to step through.
TEST_F(SearchActionsTest, AMissingContentFileGivesAnEmptyPreview) {
    test::insertRow({.name = "lost", .time = 100});
    open();
    auto* preview = openPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->textView()->toPlainText().isEmpty());
    EXPECT_TRUE(preview->textView()->segments.empty());
    EXPECT_TRUE(press(key::kTab));
    EXPECT_FALSE(preview->textView()->hasSelection());
}

// Sets up the text view alone, without a panel. The segments are given by hand, so the tests
// depend only on how clicks are handled.
class ClickSelectingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }
    void SetUp() override {
        view.setPlainText("first words here\nsecond paragraph line");
        // "first" covers positions 0 to 4 and "words here" 6 to 15. The second line, from position
        // 17 on, belongs to no segment, which gives the tests a place to click outside them all.
        view.segments = {{TextSegmentType::sentence, "first", {0, 5}}, {TextSegmentType::url, "words here", {6, 10}}};
        view.resize(400, 200);
        view.show();
        ASSERT_TRUE(pumpUntil([this] { return view.windowHandle() && view.windowHandle()->isExposed(); }, 10s));
    }
    // Gives a point in viewport coordinates, which is where the mouse events are sent. The caret
    // stands at the left edge of the character, so 2 points to the right lies on the character
    // itself. The view must be laid out and shown first.
    QPoint pointAt(int position) {
        QTextCursor cursor(view.document());
        cursor.setPosition(position);
        return view.cursorRect(cursor).center() + QPoint(2, 0);
    }
    QString selected() const { return view.textCursor().selectedText(); }

    platform::testing::X11SessionLock lock;
    SegmentSelectingTextView view;
};

// The selection is empty right after the click, since a second click might still make it a double
// click. Position 8 lies in "words here", and position 25 in "paragraph", outside both segments.
TEST_F(ClickSelectingTest, ASingleClickSelectsItsSegmentAfterTheWait) {
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointAt(8));
    EXPECT_TRUE(selected().isEmpty());
    ASSERT_TRUE(pumpUntil([&] { return !selected().isEmpty(); }, 1s));
    EXPECT_EQ(selected(), "words here");

    // A click outside every segment selects nothing.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointAt(25));
    pumpFor(400ms);
    EXPECT_TRUE(selected().isEmpty());
}

TEST_F(ClickSelectingTest, DoubleClicksShiftClicksAndDragsKeepTheUsualSelection) {
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, pointAt(2));
    pumpFor(400ms);
    EXPECT_EQ(selected(), "first");  // the word, as usual (here also the segment's text)
    EXPECT_FALSE(view.segmentSelectionPending());

    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointAt(8));
    // Comes while the first click is still waiting. It has to cancel that wait, or the segment
    // would later replace the range from 8 to 12 that the user extended.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, pointAt(12));
    EXPECT_FALSE(view.segmentSelectionPending());
    pumpFor(400ms);
    EXPECT_NE(selected(), "words here");

    // A drag of exactly 3 points is still a click; 4 points cancel it.
    for (const auto& [distance, selects] : {std::pair{3, true}, std::pair{4, false}}) {
        // Lets the wait of the previous click run out, so that it can't select anything in this
        // round. The fresh cursor set next clears the old selection for the same reason.
        pumpFor(400ms);
        QTextCursor none(view.document());
        view.setTextCursor(none);
        const QPoint start = pointAt(1);
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, start);
        // The move is built by hand so that it reports the left button as held down, which makes
        // it a drag and not a plain hover.
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(distance, 0)),
                         view.viewport()->mapToGlobal(QPointF(start + QPoint(distance, 0))), Qt::LeftButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(view.viewport(), &move);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, start + QPoint(distance, 0));
        if (selects) {
            EXPECT_TRUE(pumpUntil([&] { return selected() == "first"; }, 5s)) << distance;
        } else {
            pumpFor(450ms);  // past the click's wait: the drag must leave the selection alone
            EXPECT_NE(selected(), "first") << distance;
        }
    }
}

// Position 12 is in "three", in the second paragraph, which covers 8 to 22. The selection is
// checked with no pumping after the click, so it has to be made at once, unlike a segment's.
TEST(ParagraphSelecting, EveryClickSelectsItsParagraph) {
    ensureApplication();
    platform::testing::X11SessionLock lock;
    ParagraphSelectingTextView view;
    view.setPlainText("one two\nthree four five\nsix");
    view.resize(400, 200);
    view.show();
    ASSERT_TRUE(pumpUntil([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }, 10s));
    QTextCursor cursor(view.document());
    cursor.setPosition(12);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.cursorRect(cursor).center());
    EXPECT_EQ(view.textCursor().selectedText(), "three four five");
}

}  // namespace
}  // namespace tessaly::search
