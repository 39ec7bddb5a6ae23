// What the cells, tips and thumbnails of the panel decide, without a window: frames with y
// upwards, the badges and buttons a clip gets, the tip bar's chips, and the thumbnail cache.
#include "platform/KeyCombination.h"
#include "platform/Queues.h"
#include "search/KeyMan.h"
#include "search/SearchItemContent.h"
#include "search/SearchPanelKeys.h"
#include "search/SearchThumbnailCache.h"
#include "search/SearchTips.h"
#include "search/ViewGeometry.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waits.h"

#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

namespace tessaly::search {
namespace {

using platform::modifier::kCommand;
using platform::modifier::kShift;

// The origin is the bottom left corner, so top is y plus height (20 + 40 = 60) and right is x plus
// width (10 + 30 = 40). One frame is changed in place by each setter, so every expected value
// depends on the calls above it.
TEST(ViewGeometryTest, FrameComponentsAndAlignments) {
    ViewFrame view{10, 20, 30, 40};
    EXPECT_EQ(top(view), 60);
    EXPECT_EQ(bottom(view), 20);
    EXPECT_EQ(right(view), 40);
    setTop(view, 100);  // not the inverse of top(): the origin is the value plus the height
    EXPECT_EQ(view, (ViewFrame{10, 140, 30, 40}));
    EXPECT_EQ(top(view), 180);
    // The width is kept and the origin moves: x becomes 100 - 30 = 70.
    setRight(view, 100);
    EXPECT_EQ(view.x, 70);
    EXPECT_EQ(right(view), 100);
    // Neither size setter touches the origin, so the right edge is now 70 + 50 = 120 and no longer
    // the 100 set above.
    setWidth(view, 50);
    setHeight(view, 60);
    EXPECT_EQ(origin(view), (ViewPoint{70, 140})) << "the view grows to the right and upwards";
    setOrigin(view, {1, 2});
    setSize(view, {3, 4});
    EXPECT_EQ(view, (ViewFrame{1, 2, 3, 4}));

    ViewFrame badge{0, 7, 25, 10};
    // Aligning changes one coordinate and keeps the size. Within a superview 120 wide, a badge 25
    // wide starts at 120 - 25 = 95.
    alignRight(badge, {0, 0, 120, 90}, FrameRelation::Superview);
    EXPECT_EQ(badge.x, 95);
    // A sibling lies in the same coordinates as the badge, so its x counts too: its right edge is
    // 5 + 40 = 45, and 45 - 25 = 20.
    alignRight(badge, {5, 0, 40, 90}, FrameRelation::Sibling);
    EXPECT_EQ(badge.x, 20);
    // The sibling's middle is 10 + 40 / 2 = 30; the badge is 10 high, so it starts 5 below that.
    alignCenterY(badge, {0, 10, 0, 40}, FrameRelation::Sibling);
    EXPECT_EQ(badge.y, 25);
    // The same frame as a superview: its own y of 10 drops out, because the badge is placed in
    // coordinates that start at the superview's edge. That leaves 40 / 2 - 5 = 15.
    alignCenterY(badge, {0, 10, 0, 40}, FrameRelation::Superview);
    EXPECT_EQ(badge.y, 15);
    const ViewFrame before = badge;
    // With any other relation the frame must stay as it is; the far target makes even a partial
    // move visible.
    alignRight(badge, {300, 300, 1, 1}, FrameRelation::Other);
    alignCenterY(badge, {300, 300, 1, 1}, FrameRelation::Other);
    EXPECT_EQ(badge, before);
}

// Builds the row handed to the cell helpers. The sign of favourite carries the state: above zero
// is a favourite, zero is none, below zero is a removed one. No case expects "the content" as its
// label, so a label taken from the row's content would fail.
HistoryModel record(std::optional<std::string> type, std::optional<std::int64_t> favourite,
                    std::optional<std::string> fileName = std::nullopt) {
    HistoryModel model;
    model.set_type(std::move(type));
    model.set_favourite(favourite);
    model.set_file_hash(std::string(32, 'a'));
    model.set_content(std::string("the content"));
    model.set_file_name(std::move(fileName));
    return model;
}

TEST(SearchItemContentTest, BadgesButtonsAndLabelsByKindOfClip) {
    using S = ClipItemStatus;
    using B = ItemButton;
    // Leading spaces and an inner tab: the expected label "stored text" shows that the edge is
    // trimmed and the tab becomes a space.
    const StoredText stored = [](const std::string&) { return std::optional<std::string>("  stored\ttext"); };
    const StoredText missing = [](const std::string&) { return std::optional<std::string>(); };
    struct Case {
        const char* what;
        HistoryModel model;
        bool currentRow;
        int index;
        StoredText text;
        // Badges are compared as a set, so their order is free; buttons are a vector, so theirs is
        // part of the check.
        std::set<S> statuses;
        std::vector<B> buttons;
        std::string label;
    };
    // A shortcut badge needs the selected row and an index that has a shortcut: index 2 gives
    // shortcut_paste2, while index 7 gives none instead of running past shortcut_paste4. Among
    // these clips only text gets the plugin button. A row without a type gets no badge even when
    // selected, and neither plugin nor delete, but its favourite state still picks the filled
    // button.
    const Case cases[] = {
        {"favourite text in the selected row",
         record("text_txt", 1700000000),
         true,
         2,
         stored,
         {S::shortcut_paste2, S::favourite},
         {B::preview, B::favouriteFill, B::plugin, B::delete_},
         "stored text"},
        {"removed favourite",
         record("text_txt", -1700000000),
         false,
         0,
         stored,
         {},
         {B::preview, B::favourite, B::plugin, B::delete_},
         "stored text"},
        {"not a favourite",
         record("text_txt", 0),
         false,
         0,
         stored,
         {},
         {B::preview, B::favourite, B::plugin, B::delete_},
         "stored text"},
        {"image",
         record("image_data+zip+enc", 0),
         false,
         0,
         stored,
         {S::image},
         {B::preview, B::favourite, B::delete_},
         ""},
        {"file",
         record("file_pdf", 0, "report.pdf"),
         true,
         4,
         stored,
         {S::shortcut_paste4, S::file},
         {B::preview, B::favourite, B::delete_},
         "report.pdf"},
        {"no type", record(std::nullopt, 5), true, 1, stored, {}, {B::preview, B::favouriteFill}, ""},
        {"text whose file is missing",
         record("text_txt", 0),
         false,
         0,
         missing,
         {},
         {B::preview, B::favourite, B::plugin, B::delete_},
         ""},
        {"index beyond the row",
         record("text_txt", 0),
         true,
         7,
         stored,
         {S::none},
         {B::preview, B::favourite, B::plugin, B::delete_},
         "stored text"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(itemStatuses(c.model, c.currentRow, c.index), c.statuses) << c.what;
        EXPECT_EQ(itemButtons(c.model), c.buttons) << c.what;
        EXPECT_EQ(itemLabelText(c.model, c.text), c.label) << c.what;
    }
    EXPECT_EQ(clipStatusText(S::shortcut_paste0), "Ctrl+Y");
    EXPECT_EQ(clipStatusText(S::shortcut_paste4), "Ctrl+P");
    EXPECT_EQ(clipStatusText(S::favourite), "收藏");
    // The none badge can end up in a clip's set, as for index 7 above, so it has to be invisible:
    // no text and a fully transparent colour.
    EXPECT_TRUE(clipStatusText(S::none).isEmpty());
    EXPECT_EQ(clipStatusColor(S::none).alpha(), 0);
}

TEST(SearchItemContentTest, BadgeStacksAndButtonColumns) {
    // Each badge 5 above the origin of the previous plus its own height.
    EXPECT_EQ(stackBadges({}), std::vector<double>{});
    // Running upwards from 0: 0 + 5 + 20 = 25, 25 + 5 + 20 = 50, 50 + 5 + 20 = 75.
    EXPECT_EQ(stackBadges({20, 20, 20}), (std::vector<double>{25, 50, 75}));
    // Unequal heights tell the badge's own height from its neighbour's: 5 + 10 = 15, then 15 + 5 +
    // 20 = 40.
    EXPECT_EQ(stackBadges({10, 20}), (std::vector<double>{15, 40}));
    // Equal to two badges 20 high with gaps of 5 below, between and above them: 2 * 20 + 3 * 5.
    EXPECT_EQ(statusViewHeight(2), 55);

    // Four buttons share what five gaps of 8 leave of the height: (100 - 40) / 4 = 15 each. Each
    // origin is then 15 + 8 = 23 above the last, and the top button ends at 77 + 15 = 92, one gap
    // below 100.
    const auto column = layoutButtonColumn(30, 100, 4);
    ASSERT_EQ(column.size(), 4u);
    const double expected[] = {8, 31, 54, 77};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(column[i].y, expected[i]) << "bottom first, gap 8";
        EXPECT_EQ(column[i].width, 30);
        EXPECT_EQ(column[i].height, 15);
    }
    // The height is shared out among the buttons, so a count of zero is a case of its own and
    // gives an empty column.
    EXPECT_TRUE(layoutButtonColumn(30, 100, 0).empty());
}

// A chip shows its key short (Shift as "⇧" before the desktop's label, symbols for Escape, Tab
// and Space); the help pages spell the same key out.
TEST(SearchPanelKeysTest, KeysAreLabelledShortOnChipsAndSpelledOutOnHelpPages) {
    struct Case {
        std::uint16_t keyCode;
        std::uint64_t modifiers;
        const char* chip;
        const char* spelled;
    };
    // Shift comes before Ctrl in both spellings. The arrow for Tab belongs to the bare key only:
    // with Shift held the chip reads "⇧Tab".
    const Case cases[] = {
        {key::kI, kShift | kCommand, "⇧Ctrl+I", "Shift+Ctrl+I"},
        {key::kD, kCommand, "Ctrl+D", "Ctrl+D"},
        {key::kF1, 0, "F1", "F1"},
        {key::kEscape, 0, "␛", "Esc"},
        {key::kTab, 0, "⇥", "Tab"},
        {key::kSpace, 0, "␣", "Space"},
        {key::kTab, kShift, "⇧Tab", "Shift+Tab"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tipKeyLabel(c.keyCode, c.modifiers), c.chip) << c.spelled;
        EXPECT_EQ(spelledKeyLabel(c.keyCode, c.modifiers), c.spelled);
    }
}

// One row per key (a second binding of a key would never run) and per chip, and every chip the
// panel shows names a key of the table, except the selecting Space, which no panel key runs.
TEST(SearchPanelKeysTest, OneRowPerKeyAndChipAndEveryPanelChipNamesItsRowsKey) {
    using T = SearchTipType;
    std::set<std::pair<std::uint16_t, std::uint64_t>> keys;
    std::set<T> tips;
    for (const auto& shortcut : panelShortcuts()) {
        // insert returns false as its second value when the entry is already there, so a repeated
        // key or chip fails with the word of the later row.
        EXPECT_TRUE(keys.insert({shortcut.keyCode, shortcut.modifiers}).second) << shortcut.word;
        EXPECT_TRUE(tips.insert(shortcut.tip).second) << shortcut.word;
        // Compares addresses, not contents: the lookup has to return the very row of the table, so
        // the table must stay in place between the calls.
        EXPECT_EQ(panelShortcutForTip(shortcut.tip), &shortcut);
        const std::string label = tipKeyLabel(shortcut.keyCode, shortcut.modifiers);
        // The search chip has its key and word on one line; the other chips of the table put the
        // word on a second line.
        const std::string separator = shortcut.tip == T::search ? " " : "\n";
        EXPECT_EQ(searchTipText(shortcut.tip), label + separator + std::string(shortcut.word));
    }
    // The union of the chips shown at load and in both states, so a chip added to just one of them
    // is still checked.
    SearchTipSet shown = panelTipsAtLoad();
    for (const auto state : {ControlState::input, ControlState::select})
        shown.merge(SearchTipSet(panelTipsForState(state)));
    for (const auto tip : shown) {
        // Holds in both directions: a chip other than select must have a row, and select must not
        // gain one.
        EXPECT_EQ(panelShortcutForTip(tip) != nullptr, tip != T::select) << static_cast<int>(tip);
    }

    // The chips that name no key of the panel.
    EXPECT_EQ(searchTipText(T::none), "");
    EXPECT_EQ(searchTipText(T::select), "␣\n选择");
    // Takes the part before the line break, which is the key. A text without a break comes back
    // whole, since find then returns npos.
    const auto keyOf = [](T tip) { return searchTipText(tip).substr(0, searchTipText(tip).find('\n')); };
    EXPECT_EQ(keyOf(T::make_words), keyOf(T::download)) << "splitting into words and exporting share a key";
    EXPECT_EQ(keyOf(T::make_line), tipKeyLabel(key::kL, kShift | kCommand));
    EXPECT_EQ(keyOf(T::make_sentences), tipKeyLabel(key::kN, kCommand));
}

TEST(SearchTipsTest, TipSets) {
    using T = SearchTipType;
    EXPECT_EQ(searchTipTypeFromRaw(14), T::cloud_sync);
    // The raw values end at 14; a number past the end gives no value instead of an enumerator that
    // does not exist.
    EXPECT_FALSE(searchTipTypeFromRaw(15));

    SearchTipBarModel bar;
    bar.addTips({T::plugin, T::help, T::delete_});
    // The order is fixed by the type and not by when a tip was added: plugin went in first and
    // comes out last.
    EXPECT_EQ(bar.sortedArray(), (std::vector<T>{T::delete_, T::help, T::plugin}));
    bar.addTips({T::help});
    EXPECT_EQ(bar.sortedArray().size(), 3u) << "a tip already there changes nothing";
    // setTips replaces the whole set where addTips merges into it, so nothing of the three tips
    // above is carried over by itself.
    bar.setTips(panelTipsForState(ControlState::select));
    EXPECT_EQ(bar.sortedArray(), (std::vector<T>{T::search, T::delete_, T::preview, T::help, T::cancel, T::switch_mode,
                                                 T::show_favs, T::plugin, T::download, T::cloud_sync}));
    EXPECT_EQ(panelTipsForState(ControlState::none), panelTipsForState(ControlState::select));
    EXPECT_EQ(panelTipsForState(ControlState::input),
              (SearchTipSet{T::help, T::cancel, T::switch_mode, T::show_favs, T::plugin}));
    EXPECT_EQ(previewTips(false), (SearchTipSet{T::delete_, T::help, T::cancel, T::download}));
    EXPECT_TRUE(previewTips(true).contains(T::plugin));
    bar.setTips({});
    EXPECT_TRUE(bar.sortedArray().empty());
}

TEST(SearchTipsTest, ChipWidthsLooksAndClicks) {
    using T = SearchTipType;
    EXPECT_EQ(SearchTipBarModel::chipWidth(42, ControlState::input), 42);
    // Outside the input state a chip is 30 wider than the measured 42; none counts as select here
    // as it does for the tip sets.
    EXPECT_EQ(SearchTipBarModel::chipWidth(42, ControlState::select), 72);
    EXPECT_EQ(SearchTipBarModel::chipWidth(42, ControlState::none), 72);
    // Two margins of 10 remain when there are no chips. Gaps of 10 lie only between neighbours, so
    // three chips give 20 + 150 + 20 = 190.
    EXPECT_EQ(SearchTipBarModel::contentWidth({}), 20);
    EXPECT_EQ(SearchTipBarModel::contentWidth({40, 50, 60}), 10 + 40 + 10 + 50 + 10 + 60 + 10);

    // The last argument matters only for show_favs, which stays selected while it is true; help
    // ignores it. A pressed chip looks pressed even when it is selected too.
    EXPECT_EQ(tipChipLook(T::show_favs, false, false, true), TipChipLook::Selected) << "the filter shows";
    EXPECT_EQ(tipChipLook(T::show_favs, false, false, false), TipChipLook::Plain);
    EXPECT_EQ(tipChipLook(T::help, false, false, true), TipChipLook::Plain);
    EXPECT_EQ(tipChipLook(T::help, true, true, true), TipChipLook::Pressed);
    EXPECT_EQ(tipChipLook(T::help, false, true, false), TipChipLook::Selected);

    SearchTipBarModel bar;
    bar.setTips({T::help, T::show_favs});
    EXPECT_FALSE(bar.selectTip(0)) << "no closure: the chip is deselected";
    std::vector<T> asked;
    // The closure's answer becomes the result of selectTip, which tells whether the chip stays
    // selected.
    bar.selectedBlock = [&](T type) {
        asked.push_back(type);
        return type == T::show_favs;
    };
    EXPECT_FALSE(bar.selectTip(0));
    EXPECT_TRUE(bar.selectTip(1));
    // No index, and index 2 in a bar of two chips, are refused before the closure is asked, which
    // is why asked ends with two entries.
    EXPECT_FALSE(bar.selectTip(std::nullopt));
    EXPECT_FALSE(bar.selectTip(2));
    EXPECT_EQ(asked, (std::vector<T>{T::help, T::show_favs}));
}

TEST(SearchThumbnailCacheTest, DecodesAtTheShownSizeOffTheGuiThreadAndKeepsWithinItsBudget) {
    TempFolder folder;
    const std::string wide = (folder.path() / "wide.png").string();
    QImage image(800, 400, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(wide)));
    const std::string small = (folder.path() / "small.png").string();
    ASSERT_TRUE(image.scaled(40, 20).save(QString::fromStdString(small)));

    // Callbacks run only when the test drains this queue, so it can see that nothing is delivered
    // earlier. It is declared before the cache so that it outlives it.
    platform::ManualMainQueue main;
    SearchThumbnailCache cache(main);
    // Waits up to 2.5 seconds and drains the queue between checks; without the draining no
    // callback would run and the count would never be reached.
    const auto drain = [&](auto&& done) {
        test::pollUntil(done, std::chrono::milliseconds(2500), std::chrono::milliseconds(5), [&] { main.drain(); });
    };
    std::vector<QSize> delivered;
    const auto record = [&](const QImage& got) { delivered.push_back(got.size()); };
    cache.load(wide, QSize(170, 100), record);
    cache.load(small, QSize(170, 100), record);
    cache.load((folder.path() / "absent.png").string(), QSize(170, 100), record);
    EXPECT_TRUE(delivered.empty()) << "delivered on the main queue only";
    drain([&] { return delivered.size() == 3; });
    // 800 x 400 is scaled by the smaller of 170 / 800 and 100 / 400, which is 0.2125, giving 170 x
    // 85. The results arrive in the order of the requests, the failed one included.
    EXPECT_EQ(delivered, (std::vector<QSize>{QSize(170, 85), QSize(40, 20), QSize(0, 0)}))
        << "proportions kept, never enlarged; a missing file gives a null image";
    // The entry is found by the size that was asked for, not by the 170 x 85 that came out.
    ASSERT_TRUE(cache.cached(wide, QSize(170, 100)));
    EXPECT_EQ(cache.cached(wide, QSize(170, 100))->size(), QSize(170, 85));
    EXPECT_FALSE(cache.cached(wide, QSize(100, 100))) << "another size is another thumbnail";
    // A failed load leaves no entry behind.
    EXPECT_FALSE(cache.cached((folder.path() / "absent.png").string(), QSize(170, 100)));

    // Full-size decodes of 800 x 400 (1.28 MB each): the cache never holds more than its budget.
    int full = 0;
    // Each request has a size of its own and so an entry of its own, while every decode stays 800
    // x 400 because images are not enlarged.
    for (int i = 0; i < 20; ++i) cache.load(wide, QSize(800 + i, 400 + i), [&](const QImage&) { ++full; });
    drain([&] { return full == 20; });
    ASSERT_EQ(full, 20);
    EXPECT_LE(cache.totalCost(), SearchThumbnailCache::kMaxCost);
    // Keeps the budget check from passing with a cache that stores nothing.
    EXPECT_GT(cache.totalCost(), 0);
    cache.clearMemory();
    EXPECT_EQ(cache.totalCost(), 0);
    EXPECT_FALSE(cache.cached(wide, QSize(170, 100)));
}

}  // namespace
}  // namespace tessaly::search
