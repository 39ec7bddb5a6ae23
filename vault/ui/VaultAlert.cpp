/*
 * Builds a warning box, opens it without waiting and returns it while it is still showing.
 */
#include "vault/ui/VaultAlert.h"

#include <QMessageBox>
#include <QPushButton>

namespace tessaly {

QMessageBox* showVaultAlert(QWidget* owner, const QString& message, const QString& informative, const QPixmap& icon) {
    QWidget* window = owner ? owner->window() : nullptr;
    // A null owner, or one whose window is hidden, leaves the box without a parent.
    const bool sheet = window && window->isVisible();
    auto* box =
        new QMessageBox(QMessageBox::Warning, QString(), message, QMessageBox::NoButton, sheet ? window : nullptr);
    box->setObjectName(QStringLiteral("vaultAlert"));
    box->setInformativeText(informative);
    if (!icon.isNull()) box->setIconPixmap(icon);
    QPushButton* ok = box->addButton(QStringLiteral("好"), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    // The box deletes itself on closing, so the returned pointer must not be used after that.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(sheet ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
    return box;
}

}  // namespace tessaly
