/*
 * Two overlays: a question with two buttons, and a busy bar. Both buttons of the question end in
 * dismiss, and confirming first runs the block. The children have no layout; the resizeEvent
 * overrides place them from fixed sizes around the overlay's centre.
 */
#include "search/ui/SearchConfirmOverlays.h"

#include "widgets/FocusControl.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace tessaly::search {

SearchConfirmOverlay::SearchConfirmOverlay(const QString& title, QWidget* parent)
    : SearchOverlay(parent),
      contentView_(new QWidget(this)),
      titleLabel_(new QLabel(title, contentView_)),
      confirmButton_(new QPushButton(QStringLiteral("确认"), contentView_)),
      cancelButton_(new QPushButton(QStringLiteral("取消"), contentView_)) {
    contentView_->setObjectName(QStringLiteral("confirmContent"));
    contentView_->setAttribute(Qt::WA_StyledBackground, true);
    // Matched by object name, so the label and buttons inside keep their own look.
    contentView_->setStyleSheet(QStringLiteral(
        "#confirmContent { background: rgba(200, 200, 200, 26); border: 0.5px solid rgba(80, 80, 80, 51);"
        " border-radius: 10px; }"));
    QFont font = titleLabel_->font();
    font.setPixelSize(18);
    titleLabel_->setFont(font);
    titleLabel_->setAlignment(Qt::AlignCenter);
    connect(confirmButton_, &QPushButton::clicked, this, [this] { confirmClicked(); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancelClicked(); });
    setTabOrder(confirmButton_, cancelButton_);
}

QString SearchConfirmOverlay::title() const { return titleLabel_->text(); }

void SearchConfirmOverlay::confirmClicked() {
    // Emptied before the call, so a second confirm during the block finds nothing to run.
    auto block = std::move(confirmBlock);
    confirmBlock = nullptr;
    if (block) block();
    dismiss();
}

void SearchConfirmOverlay::cancelClicked() { dismiss(); }

void SearchConfirmOverlay::showEvent(QShowEvent* event) {
    SearchOverlay::showEvent(event);
    // Waits for the event loop, so the focus is set after the show event is done; with this as the
    // context object, the call is dropped if the overlay is destroyed first.
    QTimer::singleShot(0, this, [this] { widgets::focusControl(this, confirmButton_); });
}

void SearchConfirmOverlay::resizeEvent(QResizeEvent*) {
    const QSize size(360, 150);
    contentView_->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                              size.height());
    titleLabel_->setGeometry(10, 20, size.width() - 20, 50);
    // The buttons cover x 50 to 170 and 190 to 310 in the 360 wide box, leaving 50 at each side.
    cancelButton_->setGeometry(size.width() / 2 - 130, 95, 120, 32);
    confirmButton_->setGeometry(size.width() / 2 + 10, 95, 120, 32);
}

SearchLoadingOverlay::SearchLoadingOverlay(QWidget* parent) : SearchOverlay(parent) {
    keyman().disabled = true;
    auto* bar = new QProgressBar(this);
    bar->setRange(0, 0);  // busy
    bar->setTextVisible(false);
    progressBar_ = bar;
}

void SearchLoadingOverlay::resizeEvent(QResizeEvent*) {
    progressBar_->setGeometry(width() / 2 - 80, height() / 2 - 6, 160, 12);
}

}  // namespace tessaly::search
