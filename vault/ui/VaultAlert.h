#pragma once

#include <QPixmap>
#include <QString>

class QMessageBox;
class QWidget;

namespace tessaly {

// One alert of the vault window: warning style, one default button, deleted when closed.
// Shown as a window-modal sheet on the window of `owner` when that window is on screen, else
// application-modal. Its object name is "vaultAlert" (tests find it by that). The caller may
// connect to `finished` to go on once it is closed.
QMessageBox* showVaultAlert(QWidget* owner, const QString& message, const QString& informative = {},
                            const QPixmap& icon = {});

}  // namespace tessaly
