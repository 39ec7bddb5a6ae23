#pragma once

#include "search/SearchItemContent.h"

#include <QWidget>

#include <functional>
#include <map>
#include <vector>

namespace tessaly::widgets {
class VLButton;
}

namespace tessaly::search {

// The column of small buttons along a cell's right edge: added bottom first, spread over the
// column's height with equal gaps. One button per image for the view's lifetime; a new closure
// replaces the old one when the same image is added again.
class SearchButtonListView : public QWidget {
    Q_OBJECT
public:
    explicit SearchButtonListView(QWidget* parent = nullptr);

    void addButton(ItemButton image, std::function<void()> action);
    void removeAllButtons();
    void layoutButtons();
    const std::vector<widgets::VLButton*>& buttons() const { return buttons_; }
    const std::vector<ItemButton>& kinds() const { return kinds_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<widgets::VLButton*> buttons_;
    std::vector<ItemButton> kinds_;
    std::map<ItemButton, widgets::VLButton*> buttonsCache_;
};

// What a highlighted item cell shows over itself: the button column, 30 wide, at its right.
// Presses beside the buttons reach the cell underneath.
class SearchItemControlPanel : public QWidget {
    Q_OBJECT
public:
    explicit SearchItemControlPanel(QWidget* parent = nullptr);

    SearchButtonListView* buttonView() const { return buttonView_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    SearchButtonListView* buttonView_;
};

}  // namespace tessaly::search
