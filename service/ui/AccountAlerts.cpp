/*
 * Builds a warning box, opens it without blocking and reports the chosen button later through
 * `done`, as a code counted from kAlertFirstButtonReturn. The box owns itself once open: closing
 * deletes it, so callers needn't keep the returned pointer.
 */
#include "service/ui/AccountAlerts.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace tessaly {

QMessageBox* openAccountAlert(QWidget* window, const QString& objectName, const QString& text,
                              const QString& informative, const QStringList& buttons,
                              std::function<void(int returnCode)> done) {
    auto* box = new QMessageBox(window);
    box->setObjectName(objectName);
    box->setIcon(QMessageBox::Warning);
    box->setStyleSheet(QStringLiteral("QMessageBox { border: 1px solid palette(dark); }"));
    box->setText(text);
    box->setInformativeText(informative);
    QList<QAbstractButton*> added;
    if (buttons.isEmpty()) {
        added.push_back(box->addButton(QMessageBox::Ok));
    } else {
        for (const QString& title : buttons) added.push_back(box->addButton(title, QMessageBox::ActionRole));
    }
    // Return picks the first button and Escape the last, so a question should list its harmless
    // answer last.
    box->setDefaultButton(qobject_cast<QPushButton*>(added.first()));
    box->setEscapeButton(added.last());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(box, &QMessageBox::finished, box, [box, added, done = std::move(done)] {
        const int index = static_cast<int>(added.indexOf(box->clickedButton()));
        // The code comes from the button's position, not from the signal's own argument. With two
        // buttons the second gives 1000 + 1 = 1001; if no listed button was clicked, indexOf gives
        // -1 and the last one's code, again 1001, is used.
        const int code = kAlertFirstButtonReturn + (index >= 0 ? index : static_cast<int>(added.size()) - 1);
        if (done) done(code);
    });
    box->open();
    return box;
}

}  // namespace tessaly
