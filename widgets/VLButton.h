#pragma once

#include <QPushButton>

#include <functional>

namespace tessaly::widgets {

// A button that runs a closure when clicked; the owner sets its look. The closure may replace
// or clear the button's own closure while it runs: the button runs a copy.
class VLButton : public QPushButton {
    Q_OBJECT

public:
    using ActionBlock = std::function<void()>;

    explicit VLButton(ActionBlock action, QWidget* parent = nullptr);

    const ActionBlock& actionBlock() const { return actionBlock_; }
    void setActionBlock(ActionBlock action) { actionBlock_ = std::move(action); }

    // The click handler: runs the closure when there is one.
    void clickedWithSender();

private:
    ActionBlock actionBlock_;
};

}  // namespace tessaly::widgets
