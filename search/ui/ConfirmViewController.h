#pragma once

#include "search/ui/BaseSearchOverlyViewController.h"

#include <functional>

class QLabel;
class QPushButton;

namespace tessaly::search {

// A question over the panel with a confirm and a cancel button. Confirm runs confirmBlock (once)
// and dismisses; cancel and Escape dismiss without it. The confirm button has the focus when
// the overlay appears, so Return confirms; Tab moves between the two buttons.
class ConfirmViewController : public BaseSearchOverlyViewController {
    Q_OBJECT
public:
    explicit ConfirmViewController(const QString& title, QWidget* parent = nullptr);

    std::function<void()> confirmBlock;

    QPushButton* confirmButton() const { return confirmButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QLabel* titleLabel() const { return titleLabel_; }

    void comfirmClicked();
    void cancelClicked();
    void viewDidAppear() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* contentView_;
    QLabel* titleLabel_;
    QPushButton* confirmButton_;
    QPushButton* cancelButton_;
};

}  // namespace tessaly::search
