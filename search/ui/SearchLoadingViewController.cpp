/*
 * Centres a busy bar of fixed size on an overlay whose key table is disabled from construction,
 * and centres it again on each resize.
 */
#include "search/ui/SearchLoadingViewController.h"

#include <QProgressBar>

namespace tessaly::search {

SearchLoadingViewController::SearchLoadingViewController(QWidget* parent)
    : BaseSearchOverlyViewController(parent), progressBar_(new QProgressBar(this)) {
    keyman().disabled = true;
    progressBar_->setRange(0, 0);  // busy: it spins until taken away
    progressBar_->setTextVisible(false);
    progressBar_->setFocusPolicy(Qt::NoFocus);
}

void SearchLoadingViewController::resizeEvent(QResizeEvent*) {
    constexpr int kWidth = 180, kHeight = 14;
    // Over a 960 by 600 panel the bar starts at x 390, y 293.
    progressBar_->setGeometry((width() - kWidth) / 2, (height() - kHeight) / 2, kWidth, kHeight);
}

}  // namespace tessaly::search
