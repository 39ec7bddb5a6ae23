/*
 * Lays out a fixed set of child cells as one grid row and keeps the row's selection in step with
 * the shared state. The choice is made in setSelected, which turns state_.column into an item
 * index and hands that item's record to state_. selectItem and moveItemSelection write the column
 * and then go through it, and setDataArray runs it again when a selected row gets new records. A
 * click in a child cell selects first and then reaches the row's own callback.
 */
#include "search/ui/SearchRowCell.h"

#include "search/SearchDataManager.h"
#include "search/ui/SearchItemCell.h"

#include <QPainter>
#include <QPainterPath>

namespace tessaly::search {

SearchRowCell::SearchRowCell(SearchDataManager& state, QWidget* parent) : QWidget(parent), state_(state) {
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
        auto* cell = new SearchItemCell(i, this);
        // The column is stored before the callback runs, so an owner that selects this row in
        // itemClicked lands on the clicked clip.
        cell->clicked = [this](int index) {
            selectItem(index);
            if (itemClicked) itemClicked(*this, index);
        };
        cell->doubleClicked = [this](int index) {
            if (itemDoubleClicked) itemDoubleClicked(*this, index);
        };
        cell->buttonClicked = [this](ItemButton button, SearchItemCell& item) {
            if (itemButtonClicked) itemButtonClicked(button, item);
        };
        items_[static_cast<std::size_t>(i)] = cell;
    }
}

void SearchRowCell::setDataArray(std::vector<std::shared_ptr<HistoryModel>> records) {
    dataArray_ = std::move(records);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // Items past the end of the records get null: with 3 records, items 3 and 4 are emptied.
        items_[i]->setHistory(i < dataArray_.size() ? dataArray_[i] : nullptr);
        items_[i]->setItemSelected(false);
    }
    selectedItem_ = -1;
    if (selected_) setSelected(true);
}

void SearchRowCell::setSelected(bool selected) {
    selected_ = selected;
    for (auto* item : items_) item->setCurrentRow(selected);
    if (selected) {
        if (dataArray_.empty()) {
            selectedItem_ = -1;
        } else {
            const auto last = static_cast<std::int64_t>(dataArray_.size()) - 1;
            // The clamp leaves state_.column itself alone. Column 4 in a row of 3 clips selects
            // index 2, and the next full row selects index 4 again.
            const auto index = static_cast<int>(std::clamp<std::int64_t>(state_.column, 0, last));
            for (std::size_t i = 0; i < items_.size(); ++i) items_[i]->setItemSelected(static_cast<int>(i) == index);
            selectedItem_ = index;
            state_.setHistory(dataArray_[static_cast<std::size_t>(index)]);
        }
    } else {
        for (auto* item : items_) item->setItemSelected(false);
        selectedItem_ = -1;
    }
    update();
}

void SearchRowCell::selectItem(int index) {
    if (dataArray_.empty()) return;
    const auto last = static_cast<int>(dataArray_.size()) - 1;
    state_.column = std::clamp(index, 0, last);
    if (selected_) setSelected(true);
}

bool SearchRowCell::moveItemSelection(int delta) {
    if (selectedItem_ < 0) return false;
    const int target = selectedItem_ + delta;
    // At either end nothing changes, the shared column included; the step does not wrap.
    if (target < 0 || target >= static_cast<int>(dataArray_.size())) return false;
    state_.column = target;
    setSelected(true);
    return true;
}

void SearchRowCell::paintEvent(QPaintEvent*) {
    if (!selected_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(0.5, 0.5, width() - 10.5, height() - 1.0), 4, 4);
    painter.fillPath(path, QColor(0x2F, 0x7C, 0xF6, 40));
    painter.setPen(QPen(QColor(211, 211, 211, 77), 0.5));
    painter.drawPath(path);
}

void SearchRowCell::resizeEvent(QResizeEvent*) { layoutItems(); }

void SearchRowCell::layoutItems() {
    // Five equal items and six gaps fill the row, 8 points in from its top and bottom.
    const int count = static_cast<int>(items_.size());
    // With a width of 448 and five items this gives (448 - 48) / 5 = 80, so items start at 8, 96,
    // 184, 272 and 360. A row too narrow for its gaps gets width 0, not a negative one.
    const int itemWidth = std::max(0, (width() - (count + 1) * kItemSpacing) / count);
    for (int i = 0; i < count; ++i) {
        items_[static_cast<std::size_t>(i)]->setGeometry(kItemSpacing + i * (itemWidth + kItemSpacing), 8, itemWidth,
                                                         std::max(0, height() - 16));
    }
}

}  // namespace tessaly::search
