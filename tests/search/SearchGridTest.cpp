/*
 * Drives the whole search panel through its real view, with the clips in a test database and the
 * pasteboard and key sender held in memory. A test stores its clips first, then open() builds the
 * view on the shared state and loads the results. Typing, keys and state changes go in through the
 * field, the key handler or the state object, and pump() lets the event loop carry them to the
 * grid before anything is checked. Results are read back from the selected clip, the cells, and
 * the counts of pastes and closes.
 */
#include "capture/ClipController.h"
#include "core/Notifications.h"
#include "platform/KeyCombination.h"
#include "platform/NotificationCenter.h"
#include "platform/QtMainQueue.h"
#include "platform/memory/MemoryPasteboard.h"
#include "search/ItemLabelLayout.h"
#include "search/KeyRouting.h"
#include "search/SearchDataManager.h"
#include "search/ui/SearchCollectionView.h"
#include "search/ui/SearchItemCell.h"
#include "search/ui/SearchRowCell.h"
#include "search/ui/SearchTextField.h"
#include "search/ui/SearchViewController.h"
#include "store/db/DBObject.h"
#include "tests/search/SearchFixture.h"
#include "tests/support/RecordingKeySender.h"
#include "tests/support/WidgetTests.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace tessaly::search {
namespace {

// The pointer exists for its initialiser, which registers the environment before the tests run;
// GoogleTest then owns the object and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::ClipDatabaseEnvironment);

// Runs the event loop for the given time and then once more for events still waiting. Work that
// queues further work can need another call, which is why some tests pump twice.
void pump(int milliseconds = 0) {
    QTest::qWait(milliseconds);
    QCoreApplication::processEvents();
}

class SearchGridTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { platform::MainQueue::install(std::make_unique<platform::QtMainQueue>()); }
    // Rows and index live in shared storage that outlasts a test, so both are emptied; a leftover
    // clip would shift the rows and counts that the tests expect.
    void SetUp() override {
        test::clearHistory();
        test::clearIndex();
        clips.stopClipObserver();
    }
    // Call it after storing the clips, as this is where the results are loaded. It may be called
    // again in one test: the new view is built before the old one is destroyed, and the state, the
    // paste count and the close count carry over.
    void open() {
        view = std::make_unique<SearchViewController>(state, SearchSource::store(), clips);
        view->closeWindow = [this] { ++closes; };
        view->resize(960, 600);
        view->show();
        view->reloadResults();
        pump();
    }
    SearchCollectionView& grid() { return *view->collectionView(); }
    std::shared_ptr<HistoryModel> selected() { return state.history(); }
    // Works as a name because storeClip writes the clip's name into the row's content. "none"
    // means that nothing is selected, "?" a row without content.
    std::string selectedName() { return selected() ? selected()->content().value_or("?") : "none"; }
    void type(const QString& text) {
        view->textInput()->setFocus();
        QTest::keyClicks(view->textInput(), text);
        // The field holds typed text back for the debounce time, so the wait has to be longer than
        // that or the search would not have run yet.
        pump(SearchTextField::kDebounceMilliseconds + 50);
    }
    void screenshot(const QString& name) { platform::testing::saveWidget(*view, name); }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // view goes before the clip controller and the state it was built on, and those go before the
    // queue, pasteboard and key sender they were given.
    platform::QtMainQueue mainQueue;
    SearchDataManager state{mainQueue};
    platform::MemoryPasteboard pasteboard;
    platform::RecordingKeySender keys;
    ClipController clips{pasteboard, keys};
    std::unique_ptr<SearchViewController> view;
    int closes = 0;
};

TEST_F(SearchGridTest, ShowsTheHistoryInRowsOfFiveWithTheFirstClipSelected) {
    const char* texts[] = {"会议纪要：明天上午十点", "银行账单 2026-12", "今天天气很好",        "hello world",
                           "买牛奶和面包",           "项目计划书第二版", "phone 138 0000 0000", "周末去公园散步",
                           "code review notes",      "生日快乐",         "地址：北京市海淀区",  "拼音搜索测试"};
    // Times rise with the index and the list is newest first, so twelve clips fill rows of 5, 5
    // and 2: texts[11] comes first, and the last row holds texts[1] and texts[0].
    for (int i = 0; i < 12; ++i) test::storeClip(texts[i], texts[i], 100 + i);
    open();
    EXPECT_EQ(grid().rowCount(), 3);
    EXPECT_EQ(grid().selectedRow(), 0);
    pump();
    EXPECT_EQ(selectedName(), "拼音搜索测试") << "the newest clip, column 0";
    auto* row0 = grid().cellForRow(0);
    ASSERT_NE(row0, nullptr);
    EXPECT_EQ(row0->item(0)->badgeText(), "Ctrl+Y");
    EXPECT_EQ(row0->item(4)->badgeText(), "Ctrl+P");
    EXPECT_EQ(grid().cellForRow(1)->item(0)->badgeText(), "") << "other rows show no badges";
    screenshot("search-select");

    // The last row has two clips: a remembered column of 4 is clamped to its last item.
    state.column = 4;
    grid().selectRow(2);
    EXPECT_EQ(selectedName(), "会议纪要：明天上午十点");
    // The clamp applies to the clip that is picked, here item 1 of the row, and not to the
    // remembered column.
    EXPECT_EQ(state.column, 4);
}

TEST_F(SearchGridTest, TheFieldsFontIsEightTenthsOfItsHeight) {
    open();
    state.setState(ControlState::input);
    pump();
    const auto* field = view->textInput();
    EXPECT_EQ(field->height(), 40);
    // Integer division comes first: 40 / 10 * 8 = 32. A height of 45 would give 32 as well, since
    // only whole tens count.
    EXPECT_EQ(field->font().pixelSize(), field->height() / 10 * 8);
    QTest::keyClicks(view->textInput(), "Typed gy");
    pump();
    screenshot("search-field-font");
}

// A card shows its label in whole lines, as many as it has room for, the last one cut with "…"
// only when text is left over.
TEST_F(SearchGridTest, ACardShowsItsLabelInWholeLines) {
    QFont font;
    font.setPointSizeF(10);
    // The height limit is measured from the font at hand, so it is four lines whatever font the
    // machine supplies.
    const QFontMetrics metrics(font);
    const int width = 140;
    const int fourLines = 4 * metrics.lineSpacing();
    struct Case {
        const char* what;
        QString text;
        int lines;
        bool cut;
    };
    const Case cases[] = {
        {"one short line", "hello", 1, false},
        {"a phone number with a label", "王经理 手机 138 1234 5678 办公室", 2, false},
        {"a long text", QString("the quick brown fox jumps over the lazy dog ").repeated(6), 4, true},
        {"one long word", QString("x").repeated(200), 4, true},
    };
    for (const auto& c : cases) {
        const auto label = layoutItemLabel(c.text, font, width, fourLines);
        ASSERT_EQ(label.lines.size(), c.lines) << c.what;
        EXPECT_EQ(label.lines.back().endsWith(QChar(0x2026)), c.cut) << c.what;
        EXPECT_LE(label.height, fourLines) << c.what << ": the last line is cut mid-line";
        for (const auto& line : label.lines) EXPECT_LE(metrics.horizontalAdvance(line), width) << c.what;
        if (!c.cut) {
            // A break between lines swallows the space it falls on, so both sides are compared
            // without spaces; what is left proves that no character was lost.
            EXPECT_EQ(label.lines.join(' ').remove(' '), QString(c.text).remove(' ')) << c.what;
        }
    }
    // At a width of 60 the text needs more than one line, so it is the height that limits it here.
    EXPECT_EQ(layoutItemLabel("two lines at most, in one", font, 60, metrics.height()).lines.size(), 1)
        << "a card lower than a line still shows one";

    // On a card: the same lines, drawn within it.
    test::storeClip("phone", "王经理 手机\n138 1234 5678 办公室", 100);
    // The earlier time puts this clip after the phone clip, at item 1.
    test::storeClip("long", QString("长文本的卡片在底部整行截断。").repeated(12).toStdString(), 99);
    open();
    pump();
    auto* phone = grid().cellForRow(0)->item(0);
    auto* longer = grid().cellForRow(0)->item(1);
    // The clip's name "phone" would fill one line; two lines show that the card's label comes from
    // the saved text.
    EXPECT_EQ(phone->labelLines().lines.size(), 2);
    const auto longLines = longer->labelLines();
    EXPECT_GE(longLines.lines.size(), 3);
    EXPECT_TRUE(longLines.lines.back().endsWith(QChar(0x2026)));
    EXPECT_LE(longLines.height, longer->height() - 10);
    screenshot("search-cards");
}

TEST_F(SearchGridTest, TypingFiltersByPinyinAndInitialsAndEscapeReturnsToTheList) {
    test::storeClip("中国银行的账单", "中国银行的账单", 100);
    test::storeClip("今天天气很好", "今天天气很好", 101);
    test::storeClip("meeting notes", "meeting notes", 102);
    open();
    // The panel opens on the list, so the test switches to the input state before it types.
    state.setState(ControlState::input);
    // The initials of the first four characters, zhong guo yin hang; "tianqi" further down is the
    // full spelling of two characters inside a clip.
    type("zgyh");
    EXPECT_EQ(grid().rowCount(), 1);
    pump();
    EXPECT_EQ(grid().cellForRow(0)->dataArray().size(), 1u);
    EXPECT_EQ(selectedName(), "中国银行的账单") << "after a reload the selected clip is the row's";
    screenshot("search-input");

    // Without this the new letters would be added to the old ones and the query would be
    // "zgyhtianqi".
    view->textInput()->clear();
    type("tianqi");
    pump();
    EXPECT_EQ(selectedName(), "今天天气很好");

    QTest::keyClick(view->textInput(), Qt::Key_Escape);
    pump();
    EXPECT_EQ(state.state(), ControlState::select);
    EXPECT_TRUE(view->textInput()->text().isEmpty());
    // All three clips are back, so Escape dropped the filter along with the text.
    EXPECT_EQ(grid().cellForRow(0)->dataArray().size(), 3u);
    EXPECT_EQ(closes, 0) << "Escape while typing only ends the search";
}

TEST_F(SearchGridTest, TheFavouritesFilterWithAndWithoutText) {
    test::storeClip("plain one", "shared text", 100);
    test::storeClip("loved one", "shared text too", 101);
    // A second row under the same name has the same hash, so it shares the saved text and the
    // index entry made above and needs only the insert.
    test::insertRow({.name = "loved one", .time = 101, .category = kCategoryFavourite, .favourite = 101});
    open();
    state.setFavourite(true);
    pump();
    EXPECT_EQ(grid().cellForRow(0)->dataArray().size(), 1u);
    EXPECT_EQ(selectedName(), "loved one");
    screenshot("search-favourites");
    state.setFavourite(false);
    pump();
    state.setState(ControlState::input);
    type("shared");
    // Two and not three: the clip's favourite row does not appear as a further result beside its
    // history row.
    EXPECT_EQ(grid().cellForRow(0)->dataArray().size(), 2u);
    state.setFavourite(true);
    pump();
    EXPECT_EQ(grid().cellForRow(0)->dataArray().size(), 1u) << "the search runs again within favourites";
    EXPECT_EQ(state.column, 0);
}

TEST_F(SearchGridTest, ADataChangeMidSearchEmptiesTheFieldAndShowsTheListAgain) {
    test::storeClip("alpha", "alpha", 100);
    test::storeClip("beta", "beta", 101);
    open();
    state.setState(ControlState::input);
    type("alpha");
    EXPECT_EQ(grid().cellForRow(0)->dataArray().size(), 1u);
    test::storeClip("gamma", "gamma", 102);
    // Posted from another thread, so the panel has to bring the change over to the GUI thread
    // itself. The join makes sure the post is done before the loop runs.
    std::thread([] { platform::NotificationCenter::defaultCenter().post(kDataChangedNotification); }).join();
    pump(20);
    EXPECT_TRUE(view->textInput()->text().isEmpty());
    // An empty field alone is not enough: the results must also forget the text they last searched
    // for, or a reload would filter again.
    EXPECT_FALSE(view->results().lastText());
    EXPECT_EQ(grid().cellForRow(0)->dataArray().size(), 3u);
    pump();
    EXPECT_EQ(selectedName(), "gamma") << "a deleted or moved clip never stays the selected one";
}

// A text typed just before the search ends must not come back once the debounce fires.
TEST_F(SearchGridTest, ASearchStillPendingDiesWithTheCloseEscapeOrADataChange) {
    test::storeClip("alpha", "alpha", 100);
    test::storeClip("beta", "beta", 101);
    test::storeClip("gamma", "gamma", 102);
    // Each ending runs while the typed text is still held back by the debounce, and the same
    // checks have to hold after all of them.
    const std::pair<const char*, std::function<void(SearchViewController&)>> endings[] = {
        {"close", [](SearchViewController& v) { v.resetOnClose(); }},
        {"Escape", [](SearchViewController& v) { QTest::keyClick(v.textInput(), Qt::Key_Escape); }},
        {"DATA_CHANGED",
         [](SearchViewController&) { platform::NotificationCenter::defaultCenter().post(kDataChangedNotification); }},
    };
    for (const auto& [name, end] : endings) {
        open();
        state.setState(ControlState::input);
        view->textInput()->setFocus();
        QTest::keyClicks(view->textInput(), "alp");
        // Guards the test itself: had the text already been delivered, the checks below would no
        // longer be about a pending search.
        ASSERT_TRUE(view->textInput()->hasPendingDelivery());
        end(*view);
        // Outlasts the debounce, so a delivery that was not cancelled would have arrived by now.
        pump(SearchTextField::kDebounceMilliseconds + 80);
        EXPECT_FALSE(view->results().lastText()) << name;
        EXPECT_TRUE(view->textInput()->text().isEmpty()) << name;
        ASSERT_NE(grid().cellForRow(0), nullptr) << name;
        // A search for "alp" would leave alpha alone in the row; three clips mean that it never
        // ran.
        EXPECT_EQ(grid().cellForRow(0)->dataArray().size(), 3u)
            << name << ": the grid is filtered under an empty field";
    }
}

TEST_F(SearchGridTest, ArrowsMoveTheSelectionAndReturnPastesTheChosenClip) {
    for (int i = 0; i < 12; ++i) test::storeClip("clip" + std::to_string(i), "text" + std::to_string(i), 100 + i);
    open();
    state.setState(ControlState::select);
    pump();
    // Row 0 holds clip11 to clip7 and row 1 clip6 to clip2, so one step down and two to the right
    // end on clip4.
    EXPECT_TRUE(view->keyman().handleKey({key::kDown, 0}));
    EXPECT_TRUE(view->keyman().handleKey({key::kRight, 0}));
    EXPECT_TRUE(view->keyman().handleKey({key::kRight, 0}));
    EXPECT_EQ(grid().selectedRow(), 1);
    EXPECT_EQ(selectedName(), "clip4") << "row 1, item 2";
    EXPECT_TRUE(view->keyman().handleKey({key::kReturn, 0}));
    pump(20);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(keys.pastes, 1);
    EXPECT_EQ(pasteboard.changeCount() > 0, true);
}

// Return and the keypad's Enter, as the X server sends them (keycodes 36 and 104), paste the
// selected clip from the field and from the grid.
TEST_F(SearchGridTest, ReturnAndTheKeypadEnterPasteFromTheFieldAndTheGrid) {
    test::storeClip("only", "only clip", 100);
    struct Enter {
        const char* name;
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        quint32 xKeycode;
    };
    const Enter enters[] = {{"Return", Qt::Key_Return, Qt::NoModifier, 36},
                            {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, 104}};
    for (const auto& enter : enters) {
        for (const bool inField : {true, false}) {
            open();
            // The paste count keeps growing over the four rounds, so each round compares with the
            // count it started from.
            const int before = keys.pastes;
            state.setState(inField ? ControlState::input : ControlState::select);
            pump();
            if (inField) {
                view->textInput()->setFocus();
                // Built by hand because the event has to carry the X keycode as its native scan
                // code. sendEvent delivers it at once and does not take ownership, so it can live
                // on the stack.
                QKeyEvent press(QEvent::KeyPress, enter.qtKey, enter.modifiers, enter.xKeycode, 0, 0, "\r");
                QApplication::sendEvent(view->textInput(), &press);
            } else {
                const auto press = keyPressFor(enter.xKeycode, enter.qtKey, enter.modifiers.toInt());
                ASSERT_TRUE(press) << enter.name;
                EXPECT_TRUE(view->keyman().handleKey(*press)) << enter.name;
            }
            pump(20);
            EXPECT_EQ(keys.pastes, before + 1) << enter.name << (inField ? " in the field" : " in the grid");
            // The pasted text is the saved "only clip" and not the row's content, which is "only".
            EXPECT_EQ(pasteboard.contents() ? pasteboard.contents()->string : "", "only clip") << enter.name;
        }
    }
}

// Ctrl+Y … Ctrl+P name the items of the selected row; a key with no clip under it does nothing.
TEST_F(SearchGridTest, AColumnKeyWithoutAClipUnderItDoesNothing) {
    // Seven clips give a full row, clip6 to clip2, and a second row with clip1 and clip0 only.
    for (int i = 0; i < 7; ++i) test::storeClip("clip" + std::to_string(i), "text" + std::to_string(i), 100 + i);
    open();
    state.setState(ControlState::select);
    pump();
    ASSERT_TRUE(view->keyman().handleKey({key::kDown, 0}));  // row 1: clip1, clip0
    pump();
    ASSERT_EQ(selectedName(), "clip1");
    // The keys Y, U, I, O and P stand for columns 0 to 4, so these three point at columns 2 to 4,
    // which the row of two clips lacks. The key still counts as handled, but it must not be
    // clamped to the last clip as a remembered column is.
    for (const auto code : {key::kI, key::kO, key::kP}) {
        EXPECT_TRUE(view->keyman().handleKey({code, platform::modifier::kCommand})) << code;
        pump(20);
        EXPECT_EQ(keys.pastes, 0) << code;
        EXPECT_EQ(closes, 0) << code;
        EXPECT_EQ(state.column, 0) << code << ": the remembered column moved";
        EXPECT_EQ(selectedName(), "clip1") << code;
    }
    // Column 1 does have a clip, clip0, which shows that the row's shortcuts still work after the
    // ignored keys.
    EXPECT_TRUE(view->keyman().handleKey({key::kU, platform::modifier::kCommand}));
    pump(20);
    EXPECT_EQ(keys.pastes, 1);
    EXPECT_EQ(pasteboard.contents() ? pasteboard.contents()->string : "", "text0");
}

TEST_F(SearchGridTest, ATallHistoryFetchesOnlyTheRowsShownAndKeepsThePoolFixed) {
    DBObject::inDatabase([](Database& db) {
        // One transaction around all the inserts; committing 100000 rows one by one would be far
        // slower.
        db.executeUpdate("begin");
        for (int i = 0; i < 100000; ++i) {
            const auto name = "c" + std::to_string(i);
            db.executeUpdate(
                "insert into History (content, timeStamp, deviceName, file_hash, type, file_id, file_ready, "
                "local_file_ok, file_size, secert, category, favourite) values (?, ?, 't', ?, 'text_txt', 999, 0, 1, "
                "1, 0, 'history', 0)",
                {name, static_cast<std::int64_t>(i), test::hashOf(name)});
        }
        db.executeUpdate("commit");
    });
    open();
    EXPECT_EQ(grid().rowCount(), 20000);
    // Rows fetched by opening the panel are taken off the later count, so only scrolling is
    // measured.
    const auto fetched = grid().rowsFetched();
    auto* bar = grid().verticalScrollBar();
    const auto pitch = SearchCollectionView::kRowHeight + SearchCollectionView::kRowSpacing;
    // Whole rows that fit, plus one cut at each edge. With a pitch of 100 and a height of 450, an
    // offset of 60 covers 60 to 510 and meets rows 0 to 5: 4 + 2 = 6.
    const auto mostRowsShown = static_cast<std::size_t>(grid().viewport()->height() / pitch + 2);
    for (int step = 1; step <= 20; ++step) {
        // Jumps a twentieth of the range at a time. Odd steps stop half a pitch short, so the
        // viewport's edges also fall at other places within a row.
        bar->setValue(bar->maximum() / 20 * step - (step % 2) * pitch / 2);
        pump();
        EXPECT_LE(grid().cellCount(), mostRowsShown) << "the pool never outgrows the rows that meet the viewport";
    }
    // maximum / 20 * 20 can fall up to 19 short of the end because of the integer division, so the
    // last row is reached by this explicit step.
    bar->setValue(bar->maximum());
    pump();
    // Allows six rows for each of the 20 jumps, 120 in all out of 20000; fetching the rows that a
    // jump skips would go far beyond it.
    EXPECT_LE(grid().rowsFetched() - fetched, 20 * 6) << "only rows that meet the viewport are fetched";
    ASSERT_NE(grid().cellForRow(19999), nullptr);
    // The last row holds the five oldest clips, c4 down to c0, so its first item is c4.
    EXPECT_EQ(grid().cellForRow(19999)->dataArray().front()->content(), std::optional<std::string>("c4"));
}

}  // namespace
}  // namespace tessaly::search
