/*
 * Gives an overlay its backdrop, its keyboard focus and a table from key combinations to virtual
 * actions. The constructor fills the table, a key press runs the bound action, and viewDidAppear
 * brings the focus in once the overlay is shown. Return and Tab look up the window's focus widget
 * and act only when it lies inside the overlay, so they leave the widgets beneath alone. Closing
 * goes out through dismissHandler, which the presenter must set first.
 */
#include "search/ui/BaseSearchOverlyViewController.h"

#include "platform/KeyCombination.h"
#include "widgets/FocusControl.h"

#include <QAbstractButton>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace tessaly::search {

namespace {

// The border focusControl gives a plain view that takes the focus.
const QString kFocusBorder = QStringLiteral("border-color: rgba(255, 165, 0, 128);");

}  // namespace

BaseSearchOverlyViewController::BaseSearchOverlyViewController(QWidget* parent) : QWidget(parent) {
    // This policy lets the overlay itself take Tab, which is why tabPressed has to pass over it.
    setFocusPolicy(Qt::StrongFocus);
    registerDefaultKeys();
}

void BaseSearchOverlyViewController::registerDefaultKeys() {
    using platform::modifier::kCommand;
    // Each closure calls the overlay's own (possibly overridden) action while the overlay lives.
    QPointer<BaseSearchOverlyViewController> self(this);
    // A pointer to a virtual member picks the override when the key is pressed, so binding in the
    // base constructor works although the subclass is not built yet. Once the overlay is destroyed
    // the QPointer is null and the closure reports the key as not handled.
    const auto bind = [&](std::uint64_t modifiers, std::uint16_t code,
                          bool (BaseSearchOverlyViewController::*action)(const KeyPress*)) {
        keyman_.addKey(modifiers, code,
                       [self, action](const KeyPress* press) { return self && (self.data()->*action)(press); });
    };
    bind(0, key::kEscape, &BaseSearchOverlyViewController::escapePressed);
    bind(0, key::kTab, &BaseSearchOverlyViewController::tabPressed);
    bind(0, key::kReturn, &BaseSearchOverlyViewController::returnPressed);
    bind(0, key::kUp, &BaseSearchOverlyViewController::upPressed);
    bind(0, key::kDown, &BaseSearchOverlyViewController::downPressed);
    bind(0, key::kLeft, &BaseSearchOverlyViewController::leftPressed);
    bind(0, key::kRight, &BaseSearchOverlyViewController::rightPressed);
    // Unless overridden, these four report the key as handled and do nothing, while the arrows
    // above report it as not handled.
    bind(kCommand, key::kK, &BaseSearchOverlyViewController::commandKPressed);
    bind(kCommand, key::kJ, &BaseSearchOverlyViewController::commandJPressed);
    bind(kCommand, key::kH, &BaseSearchOverlyViewController::commandHPressed);
    bind(kCommand, key::kL, &BaseSearchOverlyViewController::commandLPressed);
    bind(0, key::kF1, &BaseSearchOverlyViewController::helpPressed);
}

bool BaseSearchOverlyViewController::escapePressed(const KeyPress*) {
    dismissController();
    return true;
}

bool BaseSearchOverlyViewController::returnPressed(const KeyPress*) {
    // The cast gives null for no focus or for a widget that is not a button. Return then does
    // nothing but still counts as handled.
    if (auto* button = qobject_cast<QAbstractButton*>(window()->focusWidget()); button && isAncestorOf(button)) {
        // A click may lead to the overlay being dismissed, so no member is used after it.
        button->click();
    }
    return true;
}

bool BaseSearchOverlyViewController::tabPressed(const KeyPress*) {
    QWidget* current = window()->focusWidget();
    // With the focus elsewhere there is no place to step from, and Tab is swallowed.
    if (!current || !isAncestorOf(current)) return true;
    // The next widget of the focus chain inside this overlay that takes Tab.
    for (QWidget* next = current->nextInFocusChain(); next && next != current; next = next->nextInFocusChain()) {
        // The focus chain is a ring through the whole window, so widgets of the panel come by as
        // well and are passed over. Back at the current widget the loop ends and the focus stays.
        if (next == this || !isAncestorOf(next) || !next->isVisible() || !next->isEnabled()) continue;
        if (!(next->focusPolicy() & Qt::TabFocus)) continue;
        // Only a style sheet that is exactly the focus border is cleared; a widget with a style of
        // its own keeps it.
        if (current->styleSheet() == kFocusBorder) current->setStyleSheet({});
        widgets::focusControl(this, next);
        break;
    }
    return true;
}

void BaseSearchOverlyViewController::viewDidAppear() {
    QWidget* focus = window()->focusWidget();
    // A child that already has the focus keeps it, so a subclass can choose its first control
    // beforehand.
    if (!focus || !isAncestorOf(focus)) setFocus(Qt::OtherFocusReason);
}

void BaseSearchOverlyViewController::dismissController() {
    // Without a handler the request has no effect and the overlay stays.
    if (dismissHandler) dismissHandler(this);
}

void BaseSearchOverlyViewController::paintEvent(QPaintEvent*) {
    // The backdrop: the panel under it shows through faintly.
    QPainter painter(this);
    // An alpha of 232 out of 255 is about 91 percent opaque.
    painter.fillRect(rect(), QColor(0xF4, 0xF5, 0xF7, 232));
}

void BaseSearchOverlyViewController::mousePressEvent(QMouseEvent* event) {
    // Nothing under the backdrop is reachable; the press does not move the panel either.
    event->accept();
}

}  // namespace tessaly::search
