#include "vault/ui/EncryptWindowController.h"

#include "platform/Keychain.h"
#include "platform/desktop/Workspace.h"
#include "vault/ZeroManager.h"
#include "vault/ui/EncMainViewController.h"
#include "vault/ui/EncryptAccountPwdViewController.h"
#include "vault/ui/PINViewController.h"
#include "widgets/WindowPlacement.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace tessaly {

EncryptWindowController& EncryptWindowController::sharedInstance() {
    // Never destroyed: Qt must not be torn down among the exit handlers.
    static auto* window = new EncryptWindowController(new EncMainViewController(
        {ZeroManager::sharedInstance(), platform::Workspace::shared(), platform::Keychain::shared()}));
    return *window;
}

EncryptWindowController::EncryptWindowController(EncMainViewController* page, QWidget* parent)
    : QWidget(parent, Qt::Window), page_(page) {
    setObjectName(QStringLiteral("encryptWindow"));
    setWindowTitle(QStringLiteral("数据保险箱"));
    page_->setParent(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page_);
    resize(380, 360);
}

void EncryptWindowController::showWindow() {
    if (!centred_) {
        centred_ = true;
        centreOnPrimaryScreen(*this);
    }
    show();
    raise();
    activateWindow();
}

void EncryptWindowController::closeEvent(QCloseEvent* event) {
    // The search is recursive, so sheets parented to the page are found too.
    for (auto* sheet : findChildren<PINViewController*>())
        if (sheet->isVisible()) sheet->cancelClicked();
    for (auto* sheet : findChildren<EncryptAccountPwdViewController*>())
        if (sheet->isVisible()) sheet->cancelClicked();
    QWidget::closeEvent(event);
}

void EncryptWindowController::activeEncrypt() {
    showWindow();
    page_->activateVault();
}

}  // namespace tessaly
