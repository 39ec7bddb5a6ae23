/*
 * Gives keyboard focus to a chosen widget and marks it. A push button becomes the default button
 * of its window; where that window is not a QDialog, which handles Return itself, an event filter
 * makes Return click the button. Other responders that are not input controls get a border colour
 * instead.
 */
#include "widgets/FocusControl.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

namespace tessaly::widgets {

namespace {

constexpr const char* kFilterProperty = "tessalyReturnClicksDefault";

class ReturnClicksDefault : public QObject {
public:
    explicit ReturnClicksDefault(QWidget* window) : QObject(window), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        // The child search also finds widgets in dialogs owned by the window; their keys are left
        // alone.
        if (auto* widget = qobject_cast<QWidget*>(watched); !widget || widget->window() != window_) return false;
        for (auto* button : window_->findChildren<QPushButton*>()) {
            if (button->isDefault() && button->isVisible() && button->isEnabled()) {
                button->click();
                // True stops the key here, so the focused widget does not act on it as well.
                return true;
            }
        }
        return false;
    }

private:
    QWidget* window_;
};

bool isInputControl(QWidget* widget) {
    return qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
           qobject_cast<QAbstractSlider*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
           qobject_cast<QComboBox*>(widget) || qobject_cast<QTextEdit*>(widget) ||
           qobject_cast<QPlainTextEdit*>(widget);
}

}  // namespace

void installReturnClicksDefault(QWidget* window) {
    if (!window || window->property(kFilterProperty).toBool()) return;
    window->setProperty(kFilterProperty, true);
    auto* filter = new ReturnClicksDefault(window);
    window->installEventFilter(filter);
    // A key press goes to the focused widget first, so the filter has to sit on the children and
    // not just on the window.
    for (auto* child : window->findChildren<QWidget*>()) child->installEventFilter(filter);
}

void focusControl(QWidget* view, QWidget* responder) {
    if (!view || !responder || !view->isVisible()) return;
    QWidget* window = view->window();
    // focusWidget() remembers a choice even while the window is inactive; hasFocus() tells whether
    // the keyboard is really there.
    if (window->focusWidget() == responder && responder->hasFocus()) return;
    responder->setFocus(Qt::OtherFocusReason);
    if (auto* button = qobject_cast<QPushButton*>(responder)) {
        for (auto* other : window->findChildren<QPushButton*>()) {
            // Qt keeps the default button unique only within a QDialog, so the others are cleared
            // by hand.
            if (other != button) other->setDefault(false);
        }
        button->setDefault(true);
        if (!qobject_cast<QDialog*>(window)) installReturnClicksDefault(window);
        return;
    }
    // Input controls stop here with the focus alone and keep their own style sheet.
    if (isInputControl(responder)) return;
    responder->setStyleSheet(QStringLiteral("border-color: rgba(255, 165, 0, 128);"));
}

}  // namespace tessaly::widgets
