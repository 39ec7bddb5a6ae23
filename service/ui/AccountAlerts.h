#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QMessageBox;
class QWidget;

namespace tessaly {

// The first button of an alert answers 1000, the second 1001, and so on; closing it otherwise
// (Escape on a question) answers the last button's code.
inline constexpr int kAlertFirstButtonReturn = 1000;

// A warning-style alert, window-modal on `window` (application-modal when there is none),
// deleted when it closes. `buttons` empty: the platform's default button. `done` runs with the
// return code when the alert has ended (after it is hidden, so a following sheet may open).
QMessageBox* openAccountAlert(QWidget* window, const QString& objectName, const QString& text,
                              const QString& informative = {}, const QStringList& buttons = {},
                              std::function<void(int returnCode)> done = {});

}  // namespace tessaly
