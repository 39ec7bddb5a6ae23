/*
 * Draws a strip of chips for the current tips and passes clicks on them to the owner. The model
 * holds the sorted tips; reloadData makes enough cells, gives cell i the tip at i and places them,
 * so it has to follow a change to the model before cells_ is indexed by the model's order. A click
 * goes from the cell's mouse release through chipClicked to the model's selectTip, whose answer
 * becomes the chip's selected look. Widths depend on the panel's state, so a state change needs a
 * new layout too.
 */
#include "search/ui/SearchTipBarView.h"

#include "search/SearchDataManager.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace tessaly::search {

namespace {

const QColor kSelection(0x2F, 0x7C, 0xF6);
const QColor kLightGray(0xAA, 0xAA, 0xAA);

QColor lightGray(double alpha) {
    QColor color = kLightGray;
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

}  // namespace

QString SearchTipCell::displayText(SearchTipType type) {
    QString text = QString::fromStdString(searchTipText(type));
    // U+241B, the tip's own Escape symbol, is a tiny box in most fonts.
    static const QString escape =
        QFontMetrics(chipFont()).inFontUcs4(U'⎋') ? QStringLiteral("⎋") : QStringLiteral("Esc");
    // The choice of symbol is made on the first call and kept for the life of the process.
    text.replace(QChar(0x241B), escape);
    return text;
}

SearchTipCell::SearchTipCell(QWidget* parent) : QWidget(parent) {}

QFont SearchTipCell::chipFont() {
    QFont font;
    font.setPointSizeF(9);
    return font;
}

int SearchTipCell::textWidth(SearchTipType type) {
    const QFontMetrics metrics(chipFont());
    int width = 0;
    for (const QString& line : displayText(type).split(QLatin1Char('\n'))) {
        width = std::max(width, metrics.horizontalAdvance(line));
    }
    return width;
}

void SearchTipCell::setTip(SearchTipType type, bool favouriteFilter) {
    type_ = type;
    favouriteFilter_ = favouriteFilter;
    update();
}

void SearchTipCell::setSelected(bool selected) {
    selected_ = selected;
    update();
}

void SearchTipCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The outline is 0.5 wide and centred on the path, so a quarter in from the edge keeps all of
    // it inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 4, 4);
    QColor text = palette().color(QPalette::WindowText);
    switch (look()) {
    case TipChipLook::Pressed: painter.fillPath(path, kLightGray); break;
    case TipChipLook::Selected:
        painter.fillPath(path, kSelection);
        text = Qt::white;
        break;
    case TipChipLook::Plain: break;
    }
    painter.setPen(QPen(lightGray(0.1), 0.5));
    painter.drawPath(path);
    painter.setFont(chipFont());
    painter.setPen(text);
    painter.drawText(rect(), Qt::AlignCenter, displayText(type_));
}

void SearchTipCell::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    update();
}

void SearchTipCell::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    update();
    // A release outside the chip drops the click. pressed_ is already cleared here, so the handler
    // finds the chip without its pressed look.
    if (rect().contains(event->position().toPoint()) && clicked) clicked(*this);
}

SearchTipBarView::SearchTipBarView(SearchDataManager& state, QWidget* parent) : QWidget(parent), state_(state) {}

void SearchTipBarView::addTips(const SearchTipSet& tips) {
    model_.addTips(tips);
    reloadData();
}

void SearchTipBarView::setTips(const SearchTipSet& tips) {
    model_.setTips(tips);
    reloadData();
}

void SearchTipBarView::reloadData() {
    const auto& tips = model_.sortedArray();
    // Cells are added but not removed; those beyond the tips are hidden below and used again when
    // the tips grow.
    while (cells_.size() < tips.size()) {
        auto* cell = new SearchTipCell(this);
        cell->clicked = [this](SearchTipCell& clicked) { chipClicked(clicked); };
        cells_.push_back(cell);
    }
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        auto* cell = cells_[i];
        if (i >= tips.size()) {
            cell->hide();
            continue;
        }
        cell->setTip(tips[i], state_.favourite());
        cell->setSelected(tips[i] == SearchTipType::show_favs && state_.favourite());
        cell->show();
    }
    layoutChips();
}

int SearchTipBarView::contentWidth() const {
    std::vector<double> widths;
    for (const auto type : model_.sortedArray()) {
        widths.push_back(SearchTipBarModel::chipWidth(SearchTipCell::textWidth(type), state_.state()));
    }
    return static_cast<int>(std::ceil(SearchTipBarModel::contentWidth(widths)));
}

void SearchTipBarView::layoutChips() {
    // The chips sit 4 points from the top and the bottom.
    double x = SearchTipBarModel::kInset;
    const int chipHeight = std::max(0, height() - 8);
    const auto count = model_.sortedArray().size();
    for (std::size_t i = 0; i < count; ++i) {
        const auto type = model_.sortedArray()[i];
        const double width = SearchTipBarModel::chipWidth(SearchTipCell::textWidth(type), state_.state());
        cells_[i]->setGeometry(qRound(x), 4, static_cast<int>(std::ceil(width)), chipHeight);
        // Steps by the rounded-up width, as the geometry does: a width of 30.2 takes 31, so the
        // next chip starts 31 plus the spacing further on.
        x += std::ceil(width) + SearchTipBarModel::kSpacing;
    }
}

void SearchTipBarView::chipClicked(SearchTipCell& cell) {
    const auto index = model_.indexOf(cell.type());
    // The action may reload the bar, but the cells live as long as the bar does, so cell can still
    // be set afterwards.
    cell.setSelected(model_.selectTip(index));
}

SearchTipCell* SearchTipBarView::cellFor(SearchTipType type) const {
    const auto index = model_.indexOf(type);
    return index ? cells_[*index] : nullptr;
}

QPoint SearchTipBarView::tipFrame(SearchTipType type, const QWidget* view) const {
    const auto* cell = cellFor(type);
    if (!cell || !view || !isVisible() || !rect().contains(cell->geometry())) return {0, 0};
    // Both points are taken in the window, so the bar must lie in the view's window. A chip corner
    // at (40, 46) with the view's origin at (10, 10) gives (30, 36).
    return cell->mapTo(view->window(), QPoint(0, cell->height())) - view->mapTo(view->window(), QPoint(0, 0));
}

void SearchTipBarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(path, lightGray(0.08));
}

void SearchTipBarView::resizeEvent(QResizeEvent*) { layoutChips(); }

}  // namespace tessaly::search
