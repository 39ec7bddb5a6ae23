/*
 * Forwards the button's own clicked signal to the stored closure; with an empty closure a click
 * runs nothing.
 */
#include "widgets/VLButton.h"

namespace tessaly::widgets {

VLButton::VLButton(ActionBlock action, QWidget* parent) : QPushButton(parent), actionBlock_(std::move(action)) {
    connect(this, &QPushButton::clicked, this, &VLButton::clickedWithSender);
}

void VLButton::clickedWithSender() {
    const ActionBlock action = actionBlock_;
    if (action) action();
}

}  // namespace tessaly::widgets
