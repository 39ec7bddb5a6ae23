/*
 * Shows a long list with few widgets by reusing cells. reloadData takes the count, clamps the
 * selection and lays out; scrolling and resizing lay out again without refilling cells that keep
 * their row. layoutRows moves cells between shown_, keyed by row, and pool_. Changing the scroll
 * value calls layoutRows at once, so rowCount_ and selectedRow_ have to be up to date before the
 * bar is touched.
 */
#include "search/ui/SearchCollectionView.h"

#include "search/ui/SearchRowCell.h"

#include <QScrollBar>

namespace tessaly::search {

namespace {
constexpr int kPitch = SearchCollectionView::kRowHeight + SearchCollectionView::kRowSpacing;
}

SearchCollectionView::SearchCollectionView(SearchDataManager& state, QWidget* parent)
    : QAbstractScrollArea(parent), state_(state) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(kPitch / 4);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
}

void SearchCollectionView::setDataSource(DataSource source) { source_ = std::move(source); }

void SearchCollectionView::updateScrollRange() {
    // The space below the last row counts too: 10 rows are 1260 high and leave a range of 660 in a
    // viewport of 600.
    const std::int64_t content = rowCount_ * kPitch;
    const std::int64_t range = std::max<std::int64_t>(0, content - viewport()->height());
    verticalScrollBar()->setRange(0, static_cast<int>(std::min<std::int64_t>(range, INT32_MAX)));
    verticalScrollBar()->setPageStep(viewport()->height());
}

void SearchCollectionView::reloadData() {
    rowCount_ = source_.rowCount ? std::max<std::int64_t>(0, source_.rowCount()) : 0;
    if (rowCount_ == 0) {
        selectedRow_ = -1;
    } else {
        // With 5 rows a selection of 7 becomes 4, and -1, left by an empty list, becomes 0.
        selectedRow_ = std::clamp<std::int64_t>(selectedRow_, 0, rowCount_ - 1);
    }
    updateScrollRange();
    layoutRows(true);
}

SearchRowCell* SearchCollectionView::takeCell() {
    if (!pool_.empty()) {
        auto* cell = pool_.back();
        pool_.pop_back();
        return cell;
    }
    auto* cell = new SearchRowCell(state_, viewport());
    // Runs once per cell, not on reuse, so it suits set-up that does not depend on the row.
    if (source_.prepareNewCell) source_.prepareNewCell(*cell);
    return cell;
}

void SearchCollectionView::layoutRows(bool refill) {
    const int top = verticalScrollBar()->value();
    const int height = viewport()->height();
    // At scroll value 300 and height 600 these are rows 2 to 7, and row 2 is placed at y -48.
    // Without rows last is -1, so the shown cells all go to the pool.
    std::int64_t first = top / kPitch;
    std::int64_t last = (top + height) / kPitch;
    last = std::min(last, rowCount_ - 1);

    // Cells that left the range go to the pool first, so the loop below can reuse them before new
    // ones are made.
    for (auto it = shown_.begin(); it != shown_.end();) {
        if (it->first < first || it->first > last) {
            it->second->hide();
            it->second->setSelected(false);
            it->second->row = -1;
            pool_.push_back(it->second);
            it = shown_.erase(it);
        } else {
            ++it;
        }
    }
    for (std::int64_t row = first; row <= last; ++row) {
        auto found = shown_.find(row);
        SearchRowCell* cell = nullptr;
        const bool fresh = found == shown_.end();
        if (fresh) {
            cell = takeCell();
            shown_[row] = cell;
        } else {
            cell = found->second;
        }
        if (fresh || refill) {
            cell->row = row;
            cell->setSelected(false);
            if (source_.fillRow) source_.fillRow(*cell, row);
            ++rowsFetched_;
        }
        cell->setGeometry(0, static_cast<int>(row * kPitch - top), viewport()->width(), kRowHeight);
        if (cell->isSelected() != (row == selectedRow_)) cell->setSelected(row == selectedRow_);
        cell->show();
    }
}

void SearchCollectionView::selectRow(std::int64_t row) {
    if (rowCount_ == 0) return;
    row = std::clamp<std::int64_t>(row, 0, rowCount_ - 1);
    const auto previous = selectedRow_;
    selectedRow_ = row;
    // Deselected before scrolling, which may hand the cell to another row.
    if (auto* old = cellForRow(previous); old && previous != row) old->setSelected(false);
    ensureVisible(row);
    // Looked up after scrolling, since the row may have had no cell until then.
    if (auto* cell = cellForRow(row)) cell->setSelected(true);
}

bool SearchCollectionView::moveSelection(int delta) {
    if (rowCount_ == 0) return false;
    const auto target = std::clamp<std::int64_t>(selectedRow_ + delta, 0, rowCount_ - 1);
    if (target == selectedRow_) return false;
    selectRow(target);
    return true;
}

void SearchCollectionView::ensureVisible(std::int64_t row) {
    const std::int64_t top = row * kPitch;
    const std::int64_t bottom = top + kRowHeight;
    auto* bar = verticalScrollBar();
    if (top < bar->value()) {
        bar->setValue(static_cast<int>(top));
    } else if (bottom > bar->value() + viewport()->height()) {
        // Row 5 spans 630 to 750: from value 0 a viewport of 600 scrolls to 150, just far enough.
        bar->setValue(static_cast<int>(bottom - viewport()->height()));
    }
}

void SearchCollectionView::scrollToTop() { verticalScrollBar()->setValue(0); }

SearchRowCell* SearchCollectionView::cellForRow(std::int64_t row) const {
    const auto found = shown_.find(row);
    return found == shown_.end() ? nullptr : found->second;
}

void SearchCollectionView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    layoutRows(false);
}

// The deltas are not needed: layoutRows places the cells from the bar's value.
void SearchCollectionView::scrollContentsBy(int, int) { layoutRows(false); }

void SearchCollectionView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

}  // namespace tessaly::search
