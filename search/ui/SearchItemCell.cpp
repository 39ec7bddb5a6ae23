/*
 * Draws one clip of a grid row and passes clicks on to handlers. Setting a clip rebuilds what the
 * cell keeps about it, namely statuses, label text, thumbnail and buttons, and painting works from
 * that. A thumbnail may arrive later from the cache, so each rebuild advances a generation number
 * and an answer carrying an older one is dropped. Hovering shows the button panel and moves the
 * badges aside.
 */
#include "search/ui/SearchItemCell.h"

#include "search/ItemLabelLayout.h"
#include "search/SearchThumbnailCache.h"
#include "search/ui/SearchItemControlPanel.h"
#include "store/files/ClipFileManager.h"
#include "store/paths/PathHelper.h"

#include <QCursor>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace tessaly::search {

namespace {

// Used by all cells in place of the shared instance when set. It is not owned, so it must stay
// alive while cells load from it.
SearchThumbnailCache* thumbnailCache = nullptr;

QFont badgeFont() {
    QFont font;
    font.setPointSizeF(8);
    return font;
}

int badgeHeight() { return QFontMetrics(badgeFont()).height() + 2; }

}  // namespace

void SearchItemCell::setThumbnailCache(SearchThumbnailCache* cache) { thumbnailCache = cache; }

QString SearchItemCell::pasteBadge(int index) {
    // The index is cast straight to a status, so raw values 0 to 4 must stay the paste badges in
    // that order. Other indexes have no badge.
    if (index < 0 || index > 4) return {};
    return clipStatusText(static_cast<ClipItemStatus>(index));
}

int SearchItemCell::badgeWidth() {
    const QFontMetrics metrics(badgeFont());
    // Measures all five paste texts, not just this cell's own, so that badges and labels line up
    // across cells.
    int widest = 0;
    for (int i = 0; i < 5; ++i) widest = std::max(widest, metrics.horizontalAdvance(pasteBadge(i)) + 6);
    return std::max(static_cast<int>(kBadgeColumnWidth), widest);
}

SearchItemCell::SearchItemCell(int index, QWidget* parent)
    : QWidget(parent), index_(index), controlPanel_(new SearchItemControlPanel(this)) {
    setAttribute(Qt::WA_Hover);
    controlPanel_->hide();
}

void SearchItemCell::setHistory(std::shared_ptr<HistoryModel> history) {
    history_ = std::move(history);
    // A null clip hides the cell, and configure() then clears what was left of the former one.
    setVisible(history_ != nullptr);
    configure();
    // A reused cell keeps its buttons only while the pointer really is over it.
    if (highlighted_) setHighlighted(history_ && rect().contains(mapFromGlobal(QCursor::pos())));
}

void SearchItemCell::configure() {
    // Advanced even when the cell is emptied, so that a thumbnail still on its way for the former
    // clip is dropped.
    ++generation_;
    statuses_.clear();
    labelText_.clear();
    thumbnail_ = {};
    controlPanel_->buttonView()->removeAllButtons();
    if (!history_) {
        update();
        return;
    }
    statuses_ = itemStatuses(*history_, currentRow_, index_);
    labelText_ = QString::fromStdString(itemLabelText(
        *history_, [](const std::string& hash) { return ClipFileManager::sharedInstance().getStringWithMd5(hash); }));
    if (typeStartsWith(*history_, "image")) loadThumbnail();
    addButtons();
    controlPanel_->buttonView()->layoutButtons();
    update();
}

void SearchItemCell::addButtons() {
    auto* buttons = controlPanel_->buttonView();
    for (const auto button : itemButtons(*history_)) {
        QPointer<SearchItemCell> self(this);
        // buttonClicked is looked up at the click, not here, so a handler set after the buttons
        // were made is still called.
        buttons->addButton(button, [self, button] {
            if (self && self->buttonClicked) self->buttonClicked(button, *self);
        });
    }
}

// Each early return leaves the thumbnail null, and the cell then paints its label instead.
void SearchItemCell::loadThumbnail() {
    const auto hash = history_->file_hash();
    if (!hash) return;
    const auto path = PathHelper::getBaseFilePath(*hash);
    if (!path) return;
    const QSize size = this->size();
    if (size.isEmpty()) return;  // laid out later: decoded then, at the cell's size
    auto& cache = thumbnailCache ? *thumbnailCache : SearchThumbnailCache::sharedInstance();
    if (auto image = cache.cached(*path, size)) {
        // No update() is needed here: configure(), the caller, ends with one.
        thumbnail_ = *image;
        return;
    }
    QPointer<SearchItemCell> self(this);
    cache.load(*path, size, [self, generation = generation_](const QImage& image) {
        // Only while the cell still shows that clip.
        if (!self || self->generation_ != generation) return;
        self->thumbnail_ = image;
        self->update();
    });
}

void SearchItemCell::setItemSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

void SearchItemCell::setCurrentRow(bool currentRow) {
    if (currentRow_ == currentRow) return;
    currentRow_ = currentRow;
    if (history_) {
        // The statuses depend on whether the row is the current one. They alone are worked out
        // again; the generation stays, so a thumbnail under way is still accepted.
        statuses_ = itemStatuses(*history_, currentRow_, index_);
        update();
    }
}

void SearchItemCell::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    // highlighted_ records the pointer alone, but the panel also needs a clip. badgeRight() makes
    // the same double test, so badges move only when buttons show.
    controlPanel_->setVisible(highlighted && history_);
    if (highlighted) controlPanel_->raise();
    update();
}

QString SearchItemCell::badgeText() const {
    for (const auto status : statuses_) {
        // Relies on the paste statuses having the lowest raw values, with shortcut_paste4 the last
        // of them; other statuses are passed over.
        if (static_cast<int>(status) <= static_cast<int>(ClipItemStatus::shortcut_paste4)) {
            return clipStatusText(status);
        }
    }
    return {};
}

QRect SearchItemCell::statusFrame() const {
    const int width = badgeWidth();
    // Gaps of 5 lie below, between and above the badges: two badges 14 high take 5 x 3 + 14 x 2 =
    // 43.
    const int height = static_cast<int>(5 * (statuses_.size() + 1) + badgeHeight() * statuses_.size());
    // On the cell's right edge, from its bottom (y up: origin 0); while the buttons show, beside
    // their column rather than under it.
    return {badgeRight() - width, this->height() - height, width, height};
}

int SearchItemCell::badgeRight() const {
    return highlighted_ && history_ ? width() - static_cast<int>(kButtonColumnWidth) : width();
}

QFont SearchItemCell::labelFont() const {
    QFont font = this->font();
    font.setPointSizeF(10);
    return font;
}

ItemLabelLines SearchItemCell::labelLines() const {
    // A cell 200 wide with badges of 40 leaves 200 - 40 - 5 = 155 for text. The height is held at
    // zero or more for cells under 10 high.
    return layoutItemLabel(labelText_, labelFont(), width() - badgeWidth() - 5, std::max(0, height() - 10));
}

// Only image clips are rebuilt. The rebuild also advances the generation, which drops a decode
// still running for the old size.
void SearchItemCell::resizeEvent(QResizeEvent*) {
    controlPanel_->setGeometry(rect());
    // A thumbnail is decoded at the cell's size.
    if (history_ && typeStartsWith(*history_, "image")) configure();
}

void SearchItemCell::paintEvent(QPaintEvent*) {
    if (!history_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(frame, 4, 4);
    // Cuts everything painted from here on, badges included, to the rounded shape.
    painter.setClipPath(path);
    painter.fillPath(path, selected_ ? QColor(0x2F, 0x7C, 0xF6) : QColor(Qt::white));

    if (!thumbnail_.isNull()) {
        // Scales up as well as down: a 50 x 50 thumbnail in a 200 x 100 cell is drawn 100 x 100,
        // 50 from the left.
        const QSize scaled = thumbnail_.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                           scaled.height());
        painter.drawImage(target, thumbnail_);
    } else if (!labelText_.isEmpty()) {
        // The label: 5 in from the left, as wide as the badges leave, in whole lines centred
        // vertically; what does not fit ends the last line with "…".
        const QFont font = labelFont();
        painter.setFont(font);
        painter.setPen(selected_ ? QColor(Qt::white) : palette().color(QPalette::Text));
        const ItemLabelLines label = labelLines();
        int y = (height() - label.height) / 2;
        const QFontMetrics metrics(font);
        for (const QString& line : label.lines) {
            // The rectangle may run under the badges because labelLines() has already fitted the
            // text to the narrower width.
            painter.drawText(QRect(5, y, width() - 5, metrics.height()),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line);
            y += label.lineSpacing;
        }
    }
    if (!selected_) {
        painter.setPen(QPen(QColor(170, 170, 170, 38), 1));
        painter.drawPath(path);
    }

    // The badges, stacked upwards from the bottom right, lowest raw value lowest.
    painter.setOpacity(statusAlpha());
    painter.setFont(badgeFont());
    std::vector<double> heights(statuses_.size(), badgeHeight());
    // One origin for each status, in the same order; i below pairs them.
    const auto origins = stackBadges(heights);
    const int width = badgeWidth();
    std::size_t i = 0;
    for (const auto status : statuses_) {
        // Origins count upwards from the cell's bottom, the painter's y downwards from its top. In
        // a cell 120 high, origin 5 and height 14 give y = 120 - 5 - 14 = 101.
        const int y = height() - static_cast<int>(origins[i]) - badgeHeight();
        const QRectF badge(badgeRight() - width, y, width, badgeHeight());
        QPainterPath plate;  // only the left-hand corners are rounded
        plate.moveTo(badge.right(), badge.top());
        plate.lineTo(badge.left() + 2, badge.top());
        plate.quadTo(badge.left(), badge.top(), badge.left(), badge.top() + 2);
        plate.lineTo(badge.left(), badge.bottom() - 2);
        plate.quadTo(badge.left(), badge.bottom(), badge.left() + 2, badge.bottom());
        plate.lineTo(badge.right(), badge.bottom());
        plate.closeSubpath();
        painter.fillPath(plate, clipStatusColor(status));
        painter.setPen(QPen(QColor(255, 255, 255, 51), 0.5));
        painter.drawPath(plate);
        painter.setPen(Qt::white);
        painter.drawText(badge.adjusted(0, 0, -3, 0), Qt::AlignRight | Qt::AlignVCenter, clipStatusText(status));
        ++i;
    }
}

void SearchItemCell::mousePressEvent(QMouseEvent* event) {
    // The base class ignores the event, so other buttons reach the parent widget.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    if (clicked) clicked(index_);
}

void SearchItemCell::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    // Qt delivers the first press as an ordinary one, so clicked has already run by now.
    if (doubleClicked) doubleClicked(index_);
}

void SearchItemCell::enterEvent(QEnterEvent*) { setHighlighted(true); }

void SearchItemCell::leaveEvent(QEvent*) { setHighlighted(false); }

}  // namespace tessaly::search
