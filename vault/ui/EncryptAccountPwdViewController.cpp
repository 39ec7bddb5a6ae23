/*
 * Builds a window-modal password dialog and routes Return, the two buttons and the dialog's own
 * rejection into a confirm path and a cancel path. Confirming leaves the sheet open, so the
 * presenter has to close it through dismissSheet. Both ways of closing set one shared flag, which
 * keeps the cancel handler from running twice or after a dismissal.
 */
#include "vault/ui/EncryptAccountPwdViewController.h"

#include "vault/ui/PinSequence.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

EncryptAccountPwdViewController::EncryptAccountPwdViewController(const std::optional<std::string>& email,
                                                                 QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("accountPwdSheet"));
    setWindowTitle(QStringLiteral("登录密码"));
    setWindowModality(Qt::WindowModal);
    infoLabel_ = new QLabel(QString::fromUtf8(kDefaultPrompt), this);
    infoLabel_->setObjectName(QStringLiteral("infoLabel"));
    // With no address, or an empty one, the default prompt set above stays.
    if (email && !email->empty())
        infoLabel_->setText(QStringLiteral("请输入当前帐号(%1)的*登录*密码:").arg(QString::fromStdString(*email)));
    pwdTextField_ = new QLineEdit(this);
    pwdTextField_->setObjectName(QStringLiteral("pwdTextField"));
    pwdTextField_->setEchoMode(QLineEdit::Password);
    pwdTextField_->setMinimumWidth(280);
    auto* confirm = new QPushButton(QStringLiteral("确定"), this);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    confirm->setAutoDefault(false);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->addWidget(infoLabel_);
    layout->addWidget(pwdTextField_);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    connect(pwdTextField_, &QLineEdit::returnPressed, this, &EncryptAccountPwdViewController::confirmClicked);
    connect(confirm, &QPushButton::clicked, this, &EncryptAccountPwdViewController::confirmClicked);
    connect(cancel, &QPushButton::clicked, this, &EncryptAccountPwdViewController::cancelClicked);
}

void EncryptAccountPwdViewController::confirmClicked() {
    QString password = pwdTextField_->text();
    if (password.isEmpty()) return;
    // The field keeps its text and the sheet stays open, so the same password can be corrected and
    // confirmed again.
    if (resultHandler) resultHandler(password);
    wipeText(password);
}

void EncryptAccountPwdViewController::dismissSheet() {
    dismissed_ = true;
    // Closing a QDialog only hides it unless it is set to delete on close, so the password would
    // otherwise stay in the field.
    pwdTextField_->clear();
    QDialog::done(QDialog::Accepted);
}

void EncryptAccountPwdViewController::cancelClicked() {
    if (dismissed_) return;
    // Set before done, whose signals could lead back here; Escape also arrives this way, through
    // reject.
    dismissed_ = true;
    pwdTextField_->clear();
    QDialog::done(QDialog::Rejected);
    if (cancelHandler) cancelHandler();
}

void EncryptAccountPwdViewController::keyPressEvent(QKeyEvent* event) {
    // Key_Enter is the keypad's key. Other keys go on to QDialog, which turns Escape into reject.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return event->accept();
    QDialog::keyPressEvent(event);
}

}  // namespace tessaly
