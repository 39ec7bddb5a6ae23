/*
 * Shows the sheet that finishes a password reset and sends the mailed code with the new password
 * to the service. confirmClicked() checks the input locally, covers the sheet with the progress
 * overlay and sends the request; the answer removes the overlay and becomes an alert. The sheet
 * ends with result 0 on cancel and 1 after the success alert is dismissed, and other answers leave
 * it open for another try. Because it deletes itself on closing, the callbacks that run later hold
 * it through a QPointer.
 */
#include "service/ui/ResetPwdWindowController.h"

#include "service/IfaceManager.h"
#include "service/endpoints/ResetPasswordCalls.h"
#include "service/ui/AccountAlerts.h"
#include "service/ui/AccountForms.h"
#include "service/ui/AccountPanels.h"
#include "store/settings/ConfigureManager.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

ResetPwdWindowController* ResetPwdWindowController::createWindowControllerWithEmail(const QString& email,
                                                                                    std::int64_t expire,
                                                                                    QWidget* parent) {
    return new ResetPwdWindowController(email, expire, parent);
}

ResetPwdWindowController::ResetPwdWindowController(QString email, std::int64_t expire, QWidget* parent)
    : QDialog(parent), email_(std::move(email)), expire_(expire) {
    setObjectName(QStringLiteral("ResetPwdWindowController"));
    setWindowTitle(QStringLiteral("重置密码"));
    // Closing the sheet deletes it, so nobody may keep a plain pointer to it past that moment.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    // A framed card: window managers draw no frame around a sheet.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new QFrame(this);
    card->setFrameShape(QFrame::StyledPanel);
    card->setFrameShadow(QFrame::Raised);
    outer->addWidget(card);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);

    titleLabel = new QLabel(this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    layout->addWidget(titleLabel);

    captchaTextField = new QLineEdit(this);
    captchaTextField->setObjectName(QStringLiteral("captchaTextField"));
    firstPwdTextField = new QLineEdit(this);
    firstPwdTextField->setObjectName(QStringLiteral("firstPwdTextField"));
    firstPwdTextField->setEchoMode(QLineEdit::Password);
    firstPwdTextField->setPlaceholderText(QStringLiteral("新密码"));
    secondPwdTextField = new QLineEdit(this);
    secondPwdTextField->setObjectName(QStringLiteral("secondPwdTextField"));
    secondPwdTextField->setEchoMode(QLineEdit::Password);
    secondPwdTextField->setPlaceholderText(QStringLiteral("再次输入新密码"));
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->addRow(QStringLiteral("验证码："), captchaTextField);
    form->addRow(QStringLiteral("新密码："), firstPwdTextField);
    form->addRow(QStringLiteral("确认密码："), secondPwdTextField);
    layout->addLayout(form);

    kickAllCheckBox = new QCheckBox(QStringLiteral("退出此账户在其他设备上的登录"), this);
    kickAllCheckBox->setObjectName(QStringLiteral("kickAllCheckBox"));
    // Only the starting value: windowDidLoad() clears it when a user is logged in on this device,
    // and the user can still change it.
    kickAllCheckBox->setChecked(true);
    layout->addWidget(kickAllCheckBox);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Buttons in a dialog are auto-default otherwise, and Return would press this one while it has
    // the focus. Without it Return goes to confirmButton.
    cancel->setAutoDefault(false);
    confirmButton = new QPushButton(QStringLiteral("确认"), this);
    confirmButton->setObjectName(QStringLiteral("confirmButton"));
    confirmButton->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(confirmButton);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, [this] { cancelClicked(); });
    connect(confirmButton, &QPushButton::clicked, this, [this] { confirmClicked(); });
    // The width is fixed at 400 to start with, while the height follows from the layout, so this
    // has to come after all rows are added.
    resize(400, sizeHint().height());
    // Last, because it writes into the label, the code field and the check box created above.
    windowDidLoad();
}

void ResetPwdWindowController::windowDidLoad() {
    titleLabel->setText(QStringLiteral("验证码已发送至:") + email_);
    captchaTextField->setPlaceholderText(captchaPlaceholder(expire_));
    // Ending the other logins would end this one as well.
    if (ConfigureManager::sharedInstance().isLogined()) kickAllCheckBox->setChecked(false);
}

// Result 0 marks a cancelled sheet. A request already on its way is not stopped; its answer finds
// the guarded pointer empty once the sheet is deleted.
void ResetPwdWindowController::cancelClicked() { done(0); }

// Shows one message with a single button. With endsSheet the sheet closes only after the user has
// dismissed the message, so the text can be read before the sheet goes away.
void ResetPwdWindowController::alert(const QString& text, bool endsSheet) {
    QPointer<ResetPwdWindowController> self(this);
    // A sheet that is not visible can't carry a window-modal alert; with no parent the alert
    // becomes application-modal instead.
    openAccountAlert(isVisible() ? this : nullptr, QStringLiteral("resetAlert"), text, {}, {QStringLiteral("确认")},
                     [self, endsSheet](int) {
                         // The sheet may have been deleted while the alert was open. Result 1 sets
                         // this ending apart from the cancelled one.
                         if (self && endsSheet) self->done(1);
                     });
}

void ResetPwdWindowController::confirmClicked() {
    // The code is sent in this form too, so "12 34" reaches the service as "1234". The passwords
    // are passed on exactly as typed, spaces included.
    const QString code = addressWithoutSpaces(captchaTextField->text());
    if (const auto fault = resetInputFault(code, firstPwdTextField->text(), secondPwdTextField->text())) {
        alert(*fault);
        return;
    }
    auto call = service::makeConfirmResetPasswordRequest(code.toStdString(), firstPwdTextField->text().toStdString(),
                                                         kickAllCheckBox->isChecked());
    QWidget* content = this;
    // The slot may be unset or hold an empty function, so both are tested before the call; the
    // request goes out either way.
    if (const auto show = accountPanelHooks().showOverlay.get(); show && *show)
        (*show)(content, QStringLiteral("请稍候..."));
    QPointer<ResetPwdWindowController> self(this);
    service::IfaceManager::sharedInstance().request<ConfirmResetPasswordResponse>(
        call, [self](std::optional<ConfirmResetPasswordResponse> answer, int status) {
            if (!self) return;
            // Comes before the status is looked at, so that success, refusal and a failed transfer
            // all uncover the sheet, and before an alert is opened on it.
            if (const auto hide = accountPanelHooks().hideOverlay.get(); hide && *hide) (*hide)(self);
            if (status != 200 || !answer) return;  // a failed transfer shows nothing; the sheet stays for another try
            // Code 0 is the one answer that ends the sheet. For 1909 and 1910 the texts here are
            // used whatever the service wrote; for other codes the service's own text comes first,
            // with a general one when it is empty.
            switch (answer->code()) {
            case 0: self->alert(QStringLiteral("密码已重置, 请使用新密码重新登录"), true); break;
            case 1909: self->alert(QStringLiteral("验证码已过期, 请重新请求")); break;
            case 1910: self->alert(QStringLiteral("验证码错误")); break;
            default:
                self->alert(answer->msg().empty() ? QStringLiteral("未知错误") : QString::fromStdString(answer->msg()));
                break;
            }
        });
}

}  // namespace tessaly
