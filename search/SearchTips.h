#pragma once

#include "search/ControlState.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessaly::search {

// The chips of a tip bar: a keyboard shortcut over the word for what it does. The raw value is
// the display order.
enum class SearchTipType : std::uint8_t {
    none = 0,
    search = 1,
    delete_ = 2,
    preview = 3,
    select = 4,
    help = 5,
    cancel = 6,
    switch_mode = 7,
    show_favs = 8,
    make_line = 9,
    make_sentences = 10,
    make_words = 11,
    plugin = 12,
    download = 13,
    cloud_sync = 14,
};

using SearchTipSet = std::set<SearchTipType>;

// No value above 14.
std::optional<SearchTipType> searchTipTypeFromRaw(unsigned raw);
// The chip's text: the key label, a line break and the word ("Ctrl+D\n删除"); `search` puts
// one blank between them ("Ctrl+S 搜索"); `none` is empty. A chip that names a panel shortcut
// takes its key and word from the panel's shortcut table (SearchPanelKeys.h).
std::string searchTipText(SearchTipType type);

// The panel's sets: when its view loads, in the input state, in the select (and none) state.
const SearchTipSet& panelTipsAtLoad();
const SearchTipSet& panelTipsForState(ControlState state);
// A clip preview's set: plug-ins only for a text clip.
SearchTipSet previewTips(bool textClip);

// How a chip is drawn.
enum class TipChipLook {
    Plain,     // a thin border, the text colour
    Pressed,   // a light grey plate while the mouse is down on it
    Selected,  // the selection colour, white text
};
// `show_favs` looks selected whenever the favourites filter is on.
TipChipLook tipChipLook(SearchTipType type, bool pressed, bool selected, bool favouriteFilter);

// What a tip bar shows, without the bar: the set, its chips in display order, the widths, and
// the owner's action for a clicked chip.
class SearchTipBarModel {
public:
    static constexpr double kSpacing = 10;  // between chips
    static constexpr double kInset = 10;    // before the first chip and after the last
    static constexpr double kSelectExtra = 30;

    void addTips(const SearchTipSet& tips);
    void setTips(const SearchTipSet& tips);
    const SearchTipSet& statusSet() const { return statusSet_; }
    const std::vector<SearchTipType>& sortedArray() const { return sortedArray_; }
    std::optional<std::size_t> indexOf(SearchTipType type) const;

    // A chip is as wide as its text while typing, 30 wider otherwise.
    static double chipWidth(double textWidth, ControlState state);
    // The width the chips need, insets included.
    static double contentWidth(const std::vector<double>& chipWidths);

    // The owner's action; true keeps the chip selected.
    std::function<bool(SearchTipType)> selectedBlock;
    // A click on the chip at the index: whether it stays selected (no chip, no closure: false).
    bool selectTip(std::optional<std::size_t> index) const;

private:
    void sort();

    SearchTipSet statusSet_;
    std::vector<SearchTipType> sortedArray_;
};

}  // namespace tessaly::search
