/*
 * Lays out a centred box with a title and two buttons and routes their clicks. Both paths end in
 * dismissController; confirming first runs the caller's block, if one is set. The box is placed by
 * hand in resizeEvent, while a layout arranges what is inside it.
 */
#include "search/ui/ConfirmViewController.h"

#include "widgets/FocusControl.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly::search {

namespace {
constexpr int kContentWidth = 360;
constexpr int kContentHeight = 150;
}  // namespace

ConfirmViewController::ConfirmViewController(const QString& title, QWidget* parent)
    : BaseSearchOverlyViewController(parent),
      contentView_(new QWidget(this)),
      titleLabel_(new QLabel(title, contentView_)),
      confirmButton_(new QPushButton(QStringLiteral("确认"), contentView_)),
      cancelButton_(new QPushButton(QStringLiteral("取消"), contentView_)) {
    contentView_->setObjectName(QStringLiteral("confirmContent"));
    contentView_->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the background and border on the box; a rule without it would also
    // match the label and the buttons.
    contentView_->setStyleSheet(
        QStringLiteral("#confirmContent { background: rgba(211, 211, 211, 26); "
                       "border: 0.5px solid rgba(85, 85, 85, 51); border-radius: 10px; }"));
    titleLabel_->setAlignment(Qt::AlignCenter);
    QFont font = titleLabel_->font();
    font.setPointSizeF(font.pointSizeF() + 2);
    titleLabel_->setFont(font);
    for (auto* button : {confirmButton_, cancelButton_}) {
        button->setFocusPolicy(Qt::StrongFocus);
        button->setMinimumWidth(96);
    }
    connect(confirmButton_, &QPushButton::clicked, this, &ConfirmViewController::comfirmClicked);
    connect(cancelButton_, &QPushButton::clicked, this, &ConfirmViewController::cancelClicked);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelButton_);
    buttons->addWidget(confirmButton_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(contentView_);
    layout->addWidget(titleLabel_, 1);
    layout->addLayout(buttons);
    setTabOrder(confirmButton_, cancelButton_);
    setTabOrder(cancelButton_, confirmButton_);
}

void ConfirmViewController::viewDidAppear() { widgets::focusControl(this, confirmButton_); }

void ConfirmViewController::comfirmClicked() {
    // The block may be the last owner of what it captures: run a copy, once.
    auto block = std::move(confirmBlock);
    confirmBlock = nullptr;
    // Runs while the overlay is still up; a nested confirm finds the member empty and just
    // dismisses.
    if (block) block();
    dismissController();
}

void ConfirmViewController::cancelClicked() { dismissController(); }

void ConfirmViewController::resizeEvent(QResizeEvent*) {
    // In an 800 x 600 overlay the box starts at (220, 225); in one smaller than the box the
    // offsets turn negative and opposite sides are cut alike.
    contentView_->setGeometry((width() - kContentWidth) / 2, (height() - kContentHeight) / 2, kContentWidth,
                              kContentHeight);
}

}  // namespace tessaly::search
