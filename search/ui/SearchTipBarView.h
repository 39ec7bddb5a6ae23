#pragma once

#include "search/SearchTips.h"

#include <QWidget>

#include <vector>

namespace tessaly::search {

class SearchDataManager;

// One chip of a tip bar: the tip's two lines of text, with a pressed and a selected look.
class SearchTipCell : public QWidget {
    Q_OBJECT
public:
    explicit SearchTipCell(QWidget* parent = nullptr);

    void setTip(SearchTipType type, bool favouriteFilter);
    SearchTipType type() const { return type_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    TipChipLook look() const { return tipChipLook(type_, pressed_, selected_, favouriteFilter_); }

    std::function<void(SearchTipCell& cell)> clicked;

    static QFont chipFont();
    // What the chip draws: the tip's text with the Escape symbol as "⎋", or as "Esc" where the
    // chip font lacks that symbol.
    static QString displayText(SearchTipType type);
    // The text's own width in the chip font (its widest line).
    static int textWidth(SearchTipType type);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    SearchTipType type_ = SearchTipType::none;
    bool selected_ = false;
    bool pressed_ = false;
    bool favouriteFilter_ = false;
};

// A one-line strip of chips that shows which keys work now; a click on a chip runs the owner's
// action for it (selectedBlock), which answers whether the chip stays selected. The owner sets
// the tips; the bar knows nothing of the actions.
class SearchTipBarView : public QWidget {
    Q_OBJECT
public:
    explicit SearchTipBarView(SearchDataManager& state, QWidget* parent = nullptr);

    void addTips(const SearchTipSet& tips);
    void setTips(const SearchTipSet& tips);
    // Lays the chips out again from the tips and the panel's state (widths, show_favs).
    void reloadData();
    const SearchTipBarModel& model() const { return model_; }
    std::function<bool(SearchTipType)>& selectedBlock() { return model_.selectedBlock; }

    // The width the chips need, insets included.
    int contentWidth() const;
    // The bottom-left corner of the tip's chip in the view's coordinates (a menu anchored there
    // opens below the chip); (0, 0) when the tip is not shown or its chip lies outside the bar.
    QPoint tipFrame(SearchTipType type, const QWidget* view) const;
    SearchTipCell* cellFor(SearchTipType type) const;
    const std::vector<SearchTipCell*>& cells() const { return cells_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutChips();
    void chipClicked(SearchTipCell& cell);

    SearchDataManager& state_;
    SearchTipBarModel model_;
    std::vector<SearchTipCell*> cells_;  // one per shown tip, in display order; reused
};

}  // namespace tessaly::search
