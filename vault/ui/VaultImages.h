#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <optional>

namespace tessaly {

// The vault window's images, drawn from the SVGs of its resource set (":/vault/<name>.svg"):
// "safe-box" (the vault-code alert), and the button images "pin", "revert", "fingerprint" and
// "help". A null pixmap for an unknown name.
QPixmap vaultImage(const QString& name, int size);
// A button image used as a template: its shape in the colour given (the button text's colour).
QIcon vaultTemplateIcon(const QString& name, const QColor& color, int size = 18);

}  // namespace tessaly
