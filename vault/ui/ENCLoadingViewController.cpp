/*
 * Shows a busy bar in a window-modal sheet that its owner raises with present and takes down with
 * dismissSheet, each of which does nothing when the sheet is already in the wanted state.
 */
#include "vault/ui/ENCLoadingViewController.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tessaly {

ENCLoadingViewController::ENCLoadingViewController(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("loadingSheet"));
    setWindowTitle(QStringLiteral("请稍候"));
    setWindowModality(Qt::WindowModal);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    loadingView_ = new QProgressBar(this);
    loadingView_->setObjectName(QStringLiteral("loadingView"));
    loadingView_->setRange(0, 0);  // busy
    loadingView_->setTextVisible(false);
    loadingView_->setMinimumWidth(220);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->addWidget(new QLabel(QStringLiteral("请稍候..."), this));
    layout->addWidget(loadingView_);
}

void ENCLoadingViewController::present() {
    if (isVisible()) return;
    // open returns at once, unlike exec, so the caller can go on to send its request.
    open();
}

void ENCLoadingViewController::dismissSheet() {
    // done is called directly because the overridden reject does nothing.
    if (isVisible()) QDialog::done(QDialog::Accepted);
}

}  // namespace tessaly
