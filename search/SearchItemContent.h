#pragma once

#include "search/ViewGeometry.h"
#include "store/history/HistoryModel.h"

#include <QColor>
#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessaly::search {

// The badges down a clip's right edge; the value is also the stacking order, lowest first.
enum class ClipItemStatus {
    shortcut_paste0 = 0,
    shortcut_paste1 = 1,
    shortcut_paste2 = 2,
    shortcut_paste3 = 3,
    shortcut_paste4 = 4,
    current = 5,
    favourite = 6,
    file = 7,
    image = 8,
    text = 9,
    locked = 10,
    exceed = 11,
    none = 12,
};

// "Ctrl+Y" to "Ctrl+P" for the paste badges, "收藏", "文件"... ; empty for `none`.
QString clipStatusText(ClipItemStatus status);
QColor clipStatusColor(ClipItemStatus status);

// The badges of a clip: its column's paste key while its row is the selected one, then
// favourite, file or image. A record without a type gets none (not even the paste key).
std::set<ClipItemStatus> itemStatuses(const HistoryModel& record, bool currentRow, int index);

// Origins (y up) of a stack of badges of these heights, lowest raw value first: each one 5
// above the origin of the one before plus its own height.
std::vector<double> stackBadges(const std::vector<double>& heights);
inline constexpr double kBadgeColumnWidth = 25;
// The badge column's height for n badges of the standard height 20.
inline double statusViewHeight(std::size_t n) {
    return 5.0 * static_cast<double>(n + 1) + 20.0 * static_cast<double>(n);
}

// The hover buttons of a clip, bottom first.
enum class ItemButton { preview, favourite, favouriteFill, plugin, delete_ };
// Preview, favourite (filled for a favourite), plug-ins for text, delete when it has a type.
std::vector<ItemButton> itemButtons(const HistoryModel& record);
inline constexpr double kButtonSide = 15;
inline constexpr double kButtonColumnWidth = 30;
// A column of n buttons from the bottom up with equal gaps between them and at both ends.
std::vector<ViewFrame> layoutButtonColumn(double width, double height, std::size_t n,
                                          double buttonHeight = kButtonSide);

// What the cell's label shows: a text clip's one-line preview of its stored text (its content
// when the preview is empty; nothing when the stored text is missing), a file's name.
using StoredText = std::function<std::optional<std::string>(const std::string& hash)>;
std::string itemLabelText(const HistoryModel& record, const StoredText& storedText);

bool typeStartsWith(const HistoryModel& record, std::string_view prefix);

}  // namespace tessaly::search
