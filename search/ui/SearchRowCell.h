#pragma once

#include "search/SearchItemContent.h"
#include "store/history/HistoryModel.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace tessaly::search {

class SearchDataManager;
class SearchItemCell;

// One row of the grid: up to five clips side by side over a selection background. The row keeps
// its records only until the grid hands the cell out for another row. Selecting the row selects
// its remembered item (the shared column, clamped to the row), which becomes the selected clip.
class SearchRowCell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kItemSpacing = 8;

    SearchRowCell(SearchDataManager& state, QWidget* parent);

    void setDataArray(std::vector<std::shared_ptr<HistoryModel>> records);
    const std::vector<std::shared_ptr<HistoryModel>>& dataArray() const { return dataArray_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    // Selects one item (clamped to the row); the shared column and selected clip follow.
    void selectItem(int index);
    // Left or Right within the row; false when the selection stays.
    bool moveItemSelection(int delta);
    int selectedItem() const { return selectedItem_; }
    SearchItemCell* item(int index) const { return items_.at(static_cast<std::size_t>(index)); }

    std::int64_t row = -1;  // the grid row the cell shows now
    std::function<void(SearchRowCell& cell, int item)> itemClicked;
    std::function<void(SearchRowCell& cell, int item)> itemDoubleClicked;
    std::function<void(ItemButton button, SearchItemCell& item)> itemButtonClicked;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutItems();

    SearchDataManager& state_;
    std::array<SearchItemCell*, 5> items_{};
    std::vector<std::shared_ptr<HistoryModel>> dataArray_;
    bool selected_ = false;
    int selectedItem_ = -1;
};

}  // namespace tessaly::search
