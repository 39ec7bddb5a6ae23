/*
 * Keeps a pool of buttons, one for each image, and sets those in use out as a column at the right
 * edge. Adding takes a button from buttonsCache_ or makes one, then appends to buttons_ and
 * kinds_, which stay in step index for index. Adding places nothing: frames are set by
 * layoutButtons, so a caller that changes the set without a resize has to call it.
 */
#include "search/ui/SearchItemControlPanel.h"

#include "search/ui/SearchIcons.h"
#include "search/ui/SearchViewGeometry.h"
#include "widgets/VLButton.h"

#include <QPainter>

namespace tessaly::search {

SearchButtonListView::SearchButtonListView(QWidget* parent) : QWidget(parent) {}

void SearchButtonListView::addButton(ItemButton image, std::function<void()> action) {
    const QImage& icon = itemButtonIcon(image);
    if (icon.isNull()) return;  // an image that cannot be made: no button
    widgets::VLButton* button = nullptr;
    if (const auto found = buttonsCache_.find(image); found != buttonsCache_.end()) {
        button = found->second;
        // A cached button still holds the closure of its last use, so that must be replaced before
        // it shows again.
        button->setActionBlock(std::move(action));
    } else {
        button = new widgets::VLButton(std::move(action), this);
        button->setFlat(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
        button->setIcon(QIcon(QPixmap::fromImage(icon)));
        button->setIconSize(QSize(static_cast<int>(kButtonSide), static_cast<int>(kButtonSide)));
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; background: transparent; }"));
        button->resize(width(), static_cast<int>(kButtonSide));
        buttonsCache_.emplace(image, button);
    }
    // Needed both ways: removeAllButtons has hidden a reused button, and a child made under a
    // visible parent stays hidden until shown.
    button->show();
    buttons_.push_back(button);
    kinds_.push_back(image);
}

void SearchButtonListView::removeAllButtons() {
    // The buttons are hidden, not deleted, because buttonsCache_ keeps pointing at them; as
    // children they go with this view.
    for (auto* button : buttons_) button->hide();
    buttons_.clear();
    kinds_.clear();
}

void SearchButtonListView::layoutButtons() {
    const auto frames =
        layoutButtonColumn(width(), height(), buttons_.size(), buttons_.empty() ? kButtonSide : buttons_[0]->height());
    for (std::size_t i = 0; i < frames.size(); ++i) setFrame(buttons_[i], frames[i]);
}

void SearchButtonListView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(170, 170, 170, 51));
}

void SearchButtonListView::resizeEvent(QResizeEvent*) { layoutButtons(); }

SearchItemControlPanel::SearchItemControlPanel(QWidget* parent)
    : QWidget(parent), buttonView_(new SearchButtonListView(this)) {}

void SearchItemControlPanel::resizeEvent(QResizeEvent*) {
    buttonView_->setGeometry(width() - static_cast<int>(kButtonColumnWidth), 0, static_cast<int>(kButtonColumnWidth),
                             height());
    // setGeometry sends no resize when only the position changes, so the layout is run here as
    // well.
    buttonView_->layoutButtons();
}

}  // namespace tessaly::search
