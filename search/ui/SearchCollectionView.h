#pragma once

#include <QAbstractScrollArea>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace tessaly::search {

class SearchDataManager;
class SearchRowCell;

// The grid: a vertical list of rows of a fixed height, virtualised. The scroll bar spans every
// row; only the rows that meet the viewport have a cell, taken from a pool and filled by the data
// source when the row comes into view or the grid reloads. One row is selected while rows exist.
class SearchCollectionView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 120;
    static constexpr int kRowSpacing = 6;

    struct DataSource {
        std::function<std::int64_t()> rowCount;
        std::function<void(SearchRowCell& cell, std::int64_t row)> fillRow;
        std::function<void(SearchRowCell& cell)> prepareNewCell;
    };

    SearchCollectionView(SearchDataManager& state, QWidget* parent = nullptr);

    void setDataSource(DataSource source);
    // Counts again and fills every shown row again; the selection stays on its row, clamped.
    void reloadData();
    std::int64_t rowCount() const { return rowCount_; }
    std::int64_t selectedRow() const { return selectedRow_; }
    // Selects the row (clamped) and scrolls it into view.
    void selectRow(std::int64_t row);
    bool moveSelection(int delta);
    void scrollToTop();
    SearchRowCell* cellForRow(std::int64_t row) const;
    std::size_t cellCount() const { return shown_.size() + pool_.size(); }
    std::int64_t rowsFetched() const { return rowsFetched_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void updateScrollRange();
    void layoutRows(bool refill);
    void ensureVisible(std::int64_t row);
    SearchRowCell* takeCell();

    SearchDataManager& state_;
    DataSource source_;
    std::int64_t rowCount_ = 0;
    std::int64_t selectedRow_ = -1;
    std::int64_t rowsFetched_ = 0;
    std::map<std::int64_t, SearchRowCell*> shown_;
    std::vector<SearchRowCell*> pool_;
};

}  // namespace tessaly::search
