#pragma once

#include "vault/ui/PinSequence.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <map>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QGraphicsOpacityEffect;

namespace tessaly {

// The PIN sheet: collects the PIN entries of one sequence of steps (PinSequence), then hands
// them to `resultHandler` once; it stays on screen until the presenter dismisses it. Cancel
// (the button, Escape or closing the sheet) dismisses it and then calls `cancelHandler`.
class PINViewController : public QDialog {
    Q_OBJECT

public:
    // The only way to make one: from code, with the step it starts at. finalStep is 2 unless set.
    explicit PINViewController(int step, QWidget* parent = nullptr);
    ~PINViewController() override;

    void setFinalStep(int finalStep) { sequence_.setFinalStep(finalStep); }
    int step() const { return sequence_.step(); }
    int finalStep() const { return sequence_.finalStep(); }

    std::function<void(std::map<int, QString>)> resultHandler;
    std::function<void()> cancelHandler;

    void nextClicked();
    void cancelClicked();
    // The presenter closes the sheet: no cancel.
    void dismissSheet();
    void reject() override { cancelClicked(); }

protected:
    // Return belongs to the field; passed on, the dialog would press the default button of an
    // alert it has just opened.
    void keyPressEvent(QKeyEvent* event) override;

public:
    QLabel* titleLabel() const { return titleLabel_; }
    QLineEdit* pinField() const { return pinField_; }
    // The opacity of the step's fade (1 while no fade runs).
    qreal stepOpacity() const;

private:
    void showStepTitle();
    void fadeToStepTitle();

    PinSequence sequence_;
    QLabel* titleLabel_ = nullptr;
    QLineEdit* pinField_ = nullptr;
    QPushButton* nextButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QGraphicsOpacityEffect* opacity_ = nullptr;
    bool dismissed_ = false;
};

}  // namespace tessaly
