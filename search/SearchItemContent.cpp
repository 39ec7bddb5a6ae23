/*
 * Works out what one clip's cell shows: badges, hover buttons, label, and the positions of badges
 * and buttons. The choices follow from how the record's type starts ("text", "image" or "file")
 * and from its favourite value, which counts as a mark only above zero. itemStatuses returns an
 * ordered set, so walking it gives the badges in stacking order; clipStatusText and
 * clipStatusColor supply the look of each. The two layout functions work on plain sizes and know
 * nothing of the record.
 */
#include "search/SearchItemContent.h"

#include "core/ClipText.h"
#include "platform/KeyTable.h"
#include "search/KeyMan.h"

#include <array>

namespace tessaly::search {

namespace {

// Indexed by the raw values of shortcut_paste0 to shortcut_paste4, so the two orders must change
// together.
constexpr std::array<std::uint16_t, 5> kColumnKeys = {key::kY, key::kU, key::kI, key::kO, key::kP};

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

const QColor kOrange(255, 128, 0);
const QColor kSystemPink(255, 45, 85);

}  // namespace

// A record without a type matches no prefix, not even an empty one.
bool typeStartsWith(const HistoryModel& record, std::string_view prefix) {
    return record.type() && record.type()->starts_with(prefix);
}

QString clipStatusText(ClipItemStatus status) {
    const auto raw = static_cast<int>(status);
    // Relies on the paste badges having the raw values 0 to 4: shortcut_paste2 picks the third key
    // and reads "Ctrl+I".
    if (raw <= static_cast<int>(ClipItemStatus::shortcut_paste4)) {
        return QString::fromStdString(
            platform::combinationLabel({kColumnKeys[static_cast<std::size_t>(raw)], platform::modifier::kCommand}));
    }
    switch (status) {
    case ClipItemStatus::current: return QStringLiteral("当前");
    case ClipItemStatus::favourite: return QStringLiteral("收藏");
    case ClipItemStatus::file: return QStringLiteral("文件");
    case ClipItemStatus::image: return QStringLiteral("图片");
    case ClipItemStatus::text: return QStringLiteral("文本");
    case ClipItemStatus::locked: return QStringLiteral("隐私");
    case ClipItemStatus::exceed: return QStringLiteral("仅本地");
    default: return {};
    }
}

QColor clipStatusColor(ClipItemStatus status) {
    switch (status) {
    case ClipItemStatus::shortcut_paste0:
    case ClipItemStatus::shortcut_paste1:
    case ClipItemStatus::shortcut_paste2:
    case ClipItemStatus::shortcut_paste3:
    case ClipItemStatus::shortcut_paste4: return withAlpha(kOrange, 0.9);
    case ClipItemStatus::current: return kOrange;
    case ClipItemStatus::favourite: return kSystemPink;
    case ClipItemStatus::file: return QColor(0x42, 0xa7, 0xff);
    case ClipItemStatus::image: return QColor(0x32, 0xa8, 0x42);
    case ClipItemStatus::text: return QColor(0x80, 0x80, 0x80);
    case ClipItemStatus::locked: return QColor(0x6d, 0x22, 0xab);
    case ClipItemStatus::exceed: return QColor(0xa8, 0x32, 0x32);
    case ClipItemStatus::none: return Qt::transparent;
    }
    return Qt::transparent;
}

std::set<ClipItemStatus> itemStatuses(const HistoryModel& record, bool currentRow, int index) {
    std::set<ClipItemStatus> statuses;
    if (!record.type()) return statuses;
    if (currentRow) {
        // An index outside 0 to 4 adds `none`, which has an empty text and a transparent colour.
        statuses.insert(index >= 0 && index < 5 ? static_cast<ClipItemStatus>(index) : ClipItemStatus::none);
    }
    if (record.favourite().value_or(0) > 0) statuses.insert(ClipItemStatus::favourite);
    // A text clip gets no badge for its kind.
    if (typeStartsWith(record, "text")) {
    } else if (typeStartsWith(record, "image")) {
        statuses.insert(ClipItemStatus::image);
    } else if (typeStartsWith(record, "file")) {
        statuses.insert(ClipItemStatus::file);
    }
    return statuses;
}

std::vector<double> stackBadges(const std::vector<double>& heights) {
    std::vector<double> origins;
    double maxHeight = 0;
    for (const double height : heights) {
        ViewFrame badge{0, 0, kBadgeColumnWidth, height};
        setTop(badge, maxHeight + 5);
        // This edge is both the badge's result and the start for the next one, so the heights have
        // to come in stacking order.
        maxHeight = bottom(badge);
        origins.push_back(maxHeight);
    }
    return origins;
}

std::vector<ItemButton> itemButtons(const HistoryModel& record) {
    std::vector<ItemButton> buttons{ItemButton::preview};
    buttons.push_back(record.favourite().value_or(0) > 0 ? ItemButton::favouriteFill : ItemButton::favourite);
    if (!record.type()) return buttons;
    if (typeStartsWith(record, "text")) buttons.push_back(ItemButton::plugin);
    buttons.push_back(ItemButton::delete_);
    return buttons;
}

std::vector<ViewFrame> layoutButtonColumn(double width, double height, std::size_t n, double buttonHeight) {
    std::vector<ViewFrame> frames;
    if (n == 0) return frames;
    // n buttons leave n + 1 gaps: four of 15 in a height of 80 give (80 - 60) / 5 = 4. A height
    // below the buttons' total makes the gap negative.
    const double gap = (height - buttonHeight * static_cast<double>(n)) / static_cast<double>(n + 1);
    double y = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ViewFrame button{0, 0, width, buttonHeight};
        setBottom(button, y + gap);
        y = top(button);
        frames.push_back(button);
    }
    return frames;
}

std::string itemLabelText(const HistoryModel& record, const StoredText& storedText) {
    if (typeStartsWith(record, "text")) {
        // A missing hash, an unset callback and a missing stored text all end in an empty label;
        // the record's content steps in only when the text exists but its preview is empty.
        const auto stored = record.file_hash() && storedText ? storedText(*record.file_hash()) : std::nullopt;
        if (!stored) return {};
        std::string preview = searchShortContent(*stored);
        return preview.empty() ? record.content().value_or("") : preview;
    }
    if (typeStartsWith(record, "image")) return {};
    if (typeStartsWith(record, "file")) return record.file_name().value_or("");
    return {};
}

}  // namespace tessaly::search
