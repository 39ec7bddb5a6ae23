/*
 * Collects PIN entries step by step in a window-modal sheet, leaving the decision on each entry to
 * a PinSequence. Next and Return both pass the field's text to it, and the outcome leads to
 * nothing, an alert, a fade to the next title or the hand-over of the entries. The sheet stays
 * open after the hand-over until the presenter calls dismissSheet, and from then on cancelling has
 * no effect.
 */
#include "vault/ui/PINViewController.h"

#include "vault/ui/VaultAlert.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {
namespace {

// Length of each half of the fade, so a full change of step takes 300 ms.
constexpr int kFadeMs = 150;

}  // namespace

PINViewController::PINViewController(int step, QWidget* parent) : QDialog(parent), sequence_(step) {
    setObjectName(QStringLiteral("pinSheet"));
    setWindowTitle(QStringLiteral("PIN"));
    setWindowModality(Qt::WindowModal);
    titleLabel_ = new QLabel(this);
    titleLabel_->setObjectName(QStringLiteral("titleLabel"));
    pinField_ = new QLineEdit(this);
    pinField_->setObjectName(QStringLiteral("pinField"));
    pinField_->setEchoMode(QLineEdit::Password);
    pinField_->setMinimumWidth(240);
    nextButton_ = new QPushButton(QStringLiteral("下一步"), this);
    nextButton_->setObjectName(QStringLiteral("nextButton"));
    // An auto-default button could be pressed by the dialog on Return, which the field already
    // handles through returnPressed.
    nextButton_->setAutoDefault(false);
    cancelButton_ = new QPushButton(QStringLiteral("取消"), this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    cancelButton_->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(nextButton_);
    // The steps fade on a content view: a window itself takes no graphics effect.
    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->addWidget(titleLabel_);
    layout->addWidget(pinField_);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(content);

    opacity_ = new QGraphicsOpacityEffect(content);
    opacity_->setOpacity(1.0);
    content->setGraphicsEffect(opacity_);

    connect(pinField_, &QLineEdit::returnPressed, this, &PINViewController::nextClicked);
    connect(nextButton_, &QPushButton::clicked, this, &PINViewController::nextClicked);
    connect(cancelButton_, &QPushButton::clicked, this, &PINViewController::cancelClicked);
    showStepTitle();
}

// Wipes entries the sequence still holds, for example when the sheet was cancelled partway through
// the steps.
PINViewController::~PINViewController() {
    auto entries = sequence_.takeEntries();
    for (auto& [step, pin] : entries) wipeText(pin);
}

qreal PINViewController::stepOpacity() const { return opacity_->opacity(); }

void PINViewController::showStepTitle() { titleLabel_->setText(PinSequence::titleOf(sequence_.step())); }

void PINViewController::nextClicked() {
    QString text = pinField_->text();
    const auto answer = sequence_.enter(text);
    // Wiped before the switch, so the early returns are covered too.
    wipeText(text);
    switch (answer.outcome) {
    case PinSequence::Outcome::Ignored: return;
    // The field is not cleared here, so the refused text stays for correction.
    case PinSequence::Outcome::Refused: showVaultAlert(this, answer.alert); return;
    case PinSequence::Outcome::Advanced:
        pinField_->clear();
        fadeToStepTitle();
        return;
    case PinSequence::Outcome::Done: {
        // Cleared before the handler runs, so the field is empty whatever the handler does with
        // the sheet.
        pinField_->clear();
        auto entries = sequence_.takeEntries();
        if (resultHandler) resultHandler(std::move(entries));
        // With no handler set the entries are still in this map, and this loop wipes them.
        for (auto& [step, pin] : entries) wipeText(pin);
        return;
    }
    }
}

// Fades the content out, changes the title and fades it back in. The title is read from the
// sequence when the first half ends, so it shows the step current at that moment, even if another
// entry was accepted during the fade.
void PINViewController::fadeToStepTitle() {
    auto* out = new QPropertyAnimation(opacity_, "opacity", this);
    out->setDuration(kFadeMs);
    out->setStartValue(1.0);
    out->setEndValue(0.0);
    QPointer<PINViewController> self(this);
    // Opacity is 0 here, so the change of title is not seen. The second animation starts only now
    // because both drive the same property.
    connect(out, &QPropertyAnimation::finished, this, [self] {
        if (!self) return;
        self->showStepTitle();
        auto* in = new QPropertyAnimation(self->opacity_, "opacity", self);
        in->setDuration(kFadeMs);
        in->setStartValue(0.0);
        in->setEndValue(1.0);
        in->start(QAbstractAnimation::DeleteWhenStopped);
    });
    out->start(QAbstractAnimation::DeleteWhenStopped);
}

void PINViewController::dismissSheet() {
    // Set before done, so a cancel triggered by the closing signals returns early and the cancel
    // handler stays silent.
    dismissed_ = true;
    QDialog::done(QDialog::Accepted);
}

void PINViewController::cancelClicked() {
    if (dismissed_) return;
    dismissed_ = true;
    QDialog::done(QDialog::Rejected);
    // Called last, when the sheet is already closed and a repeated cancel would do nothing.
    if (cancelHandler) cancelHandler();
}

void PINViewController::keyPressEvent(QKeyEvent* event) {
    // Accepting the event stops it here, before QDialog could press a default button with it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return event->accept();
    QDialog::keyPressEvent(event);
}

}  // namespace tessaly
