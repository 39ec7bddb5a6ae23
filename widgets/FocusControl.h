#pragma once

class QWidget;

namespace tessaly::widgets {

// Gives the keyboard focus to `responder` inside the window of `view` (a keyboard-driven panel):
// nothing while the view is not shown, nor when the responder has the focus already. A push
// button becomes the window's default button, which Return clicks also outside a dialog; a
// plain view (not an input control) gets an orange border at half opacity, which whoever moves
// the focus on clears.
void focusControl(QWidget* view, QWidget* responder);

// Return and Enter in the window click its default push button (QPushButton::isDefault), as a
// dialog does. Installing twice changes nothing.
void installReturnClicksDefault(QWidget* window);

}  // namespace tessaly::widgets
