/*
 * Decides what the tip bars show: each chip's text, the set of chips for each situation, a chip's
 * look and the bar's widths. Chip texts come from the panel's shortcut table first and from a
 * local switch for chips that have no row there. The bar model keeps its chips in a set and
 * mirrors them into an array, whose positions are the indexes used for lookup and clicks.
 */
#include "search/SearchTips.h"

#include "platform/KeyTable.h"
#include "search/KeyMan.h"
#include "search/SearchPanelKeys.h"

namespace tessaly::search {

namespace {

using platform::modifier::kCommand;
using platform::modifier::kShift;

std::string tip(const std::string& label, std::string_view word) { return label + "\n" + std::string(word); }

}  // namespace

std::optional<SearchTipType> searchTipTypeFromRaw(unsigned raw) {
    // Relies on cloud_sync being the last enumerator and on the values having no gaps; a chip
    // added after it must replace it here.
    if (raw > static_cast<unsigned>(SearchTipType::cloud_sync)) return std::nullopt;
    return static_cast<SearchTipType>(raw);
}

std::string searchTipText(SearchTipType type) {
    // A table row wins over the switch below, so a case added there for a chip with a row would
    // never be reached.
    if (const auto* shortcut = panelShortcutForTip(type)) {
        const std::string label = tipKeyLabel(shortcut->keyCode, shortcut->modifiers);
        return type == SearchTipType::search ? label + " " + std::string(shortcut->word) : tip(label, shortcut->word);
    }
    // Chips that name no key of the panel.
    switch (type) {
    case SearchTipType::select: return tip(tipKeyLabel(key::kSpace, 0), "选择");
    case SearchTipType::make_line: return tip(tipKeyLabel(key::kL, kShift | kCommand), "分行");
    case SearchTipType::make_sentences: return tip(tipKeyLabel(key::kN, kCommand), "分句");
    case SearchTipType::make_words: return tip(tipKeyLabel(key::kN, kShift | kCommand), "分词");
    default: return {};
    }
}

const SearchTipSet& panelTipsAtLoad() {
    using enum SearchTipType;
    // The order written here has no effect, because the set sorts by raw value: delete_ (2) comes
    // first and plugin (12) last.
    static const SearchTipSet tips{delete_, select, help, preview, show_favs, switch_mode, cancel, plugin};
    return tips;
}

const SearchTipSet& panelTipsForState(ControlState state) {
    using enum SearchTipType;
    static const SearchTipSet typing{help, switch_mode, cancel, show_favs, plugin};
    static const SearchTipSet browsing{search,      delete_, help,   preview,  show_favs,
                                       switch_mode, plugin,  cancel, download, cloud_sync};
    // The state none gets the browsing set as well. Both sets are static, so the returned
    // reference stays valid.
    return state == ControlState::input ? typing : browsing;
}

SearchTipSet previewTips(bool textClip) {
    using enum SearchTipType;
    SearchTipSet tips{delete_, help, cancel, download};
    if (textClip) tips.insert(plugin);
    return tips;
}

TipChipLook tipChipLook(SearchTipType type, bool pressed, bool selected, bool favouriteFilter) {
    // Pressed is tested first, so a selected chip still shows the mouse being down on it.
    if (pressed) return TipChipLook::Pressed;
    if (selected || (type == SearchTipType::show_favs && favouriteFilter)) return TipChipLook::Selected;
    return TipChipLook::Plain;
}

void SearchTipBarModel::addTips(const SearchTipSet& tips) {
    // Adds to the chips already there, and duplicates vanish in the set; setTips drops the old
    // chips instead.
    statusSet_.insert(tips.begin(), tips.end());
    sort();
}

void SearchTipBarModel::setTips(const SearchTipSet& tips) {
    statusSet_ = tips;
    sort();
}

// The set already iterates in display order, so a plain copy is enough. It must run after every
// change to the set, or indexes would refer to old chips.
void SearchTipBarModel::sort() { sortedArray_.assign(statusSet_.begin(), statusSet_.end()); }

std::optional<std::size_t> SearchTipBarModel::indexOf(SearchTipType type) const {
    for (std::size_t i = 0; i < sortedArray_.size(); ++i) {
        if (sortedArray_[i] == type) return i;
    }
    return std::nullopt;
}

double SearchTipBarModel::chipWidth(double textWidth, ControlState state) {
    return state == ControlState::input ? textWidth : textWidth + kSelectExtra;
}

double SearchTipBarModel::contentWidth(const std::vector<double>& chipWidths) {
    double width = 2 * kInset;
    for (const double chip : chipWidths) width += chip;
    // Chips of 40, 50 and 60 need 20 + 150 + 2 * 10 = 190. The size check keeps the unsigned
    // size() - 1 from wrapping for an empty list, which gives just the insets, 20.
    if (chipWidths.size() > 1) width += kSpacing * static_cast<double>(chipWidths.size() - 1);
    return width;
}

bool SearchTipBarModel::selectTip(std::optional<std::size_t> index) const {
    if (!index || *index >= sortedArray_.size()) return false;
    // The closure is tested before the call because calling an empty std::function throws.
    return selectedBlock && selectedBlock(sortedArray_[*index]);
}

}  // namespace tessaly::search
