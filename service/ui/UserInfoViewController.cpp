/*
 * Shows who is logged in and offers log-out and the data vault. Logging out takes two steps:
 * loginout() asks, and logOutConfirmed() does the work if the first button was chosen. The vault
 * actions are passed on through accountPanelHooks(), so this page doesn't depend on the window
 * that carries them out.
 */
#include "service/ui/UserInfoViewController.h"

#include "service/ui/AccountAlerts.h"
#include "service/ui/AccountPanels.h"
#include "store/settings/ConfigureManager.h"
#include "vault/ZeroManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

UserInfoViewController::UserInfoViewController(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("UserInfoViewController"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(60, 40, 60, 40);
    // One part of the spare height goes above the content and two parts below, which places it a
    // little above the middle.
    layout->addStretch(1);

    userName = new QLabel(this);
    userName->setObjectName(QStringLiteral("userName"));
    userName->setAlignment(Qt::AlignCenter);
    userName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Read once, when the page is built; the label does not follow a later change of the address.
    // Without a stored address the part after the colon stays empty.
    const auto email = ConfigureManager::sharedInstance().loginUserEmail();
    userName->setText(QStringLiteral("当前用户：%1").arg(QString::fromStdString(email.value_or(std::string()))));
    layout->addWidget(userName);
    layout->addSpacing(24);

    safeboxButton = new QPushButton(QStringLiteral("数据保险箱"), this);
    safeboxButton->setObjectName(QStringLiteral("safeboxButton"));
    LogoutButton = new QPushButton(QStringLiteral("退出登录"), this);
    LogoutButton->setObjectName(QStringLiteral("LogoutButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // data() is needed because the braced list must have one element type, and safeboxButton is a
    // QPointer while LogoutButton is a plain pointer.
    for (QPushButton* button : {safeboxButton.data(), LogoutButton}) {
        button->setMinimumWidth(140);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(2);

    connect(LogoutButton, &QPushButton::clicked, this, [this] { loginout(); });
    connect(safeboxButton, &QPushButton::clicked, this, [this] { encryptButtonClicked(); });
}

// Returns at once; the answer arrives in the callback. "退出登录" gives 1000 and goes on, while "取消"
// and Escape give 1001 and change nothing.
void UserInfoViewController::loginout() {
    QPointer<UserInfoViewController> self(this);
    openAccountAlert(window(), QStringLiteral("logoutConfirm"), QStringLiteral("确认退出登录?"),
                     QStringLiteral("请注意, 退出登录将清空您本地所有的历史记录, 包括收藏的内容."),
                     {QStringLiteral("退出登录"), QStringLiteral("取消")}, [self](int returnCode) {
                         if (self && returnCode == kAlertFirstButtonReturn) self->logOutConfirmed();
                     });
}

void UserInfoViewController::logOutConfirmed() {
    // The key info goes first, before the token change below sets off the log-out with its
    // notification, so listeners run when it has already been cleaned.
    ZeroManager::sharedInstance().cleanKeyInfo();
    // Wipes the local history with its files and posts USER_LOGOUTED: the push channel closes
    // and the settings window shows the log-in form again.
    ConfigureManager::sharedInstance().setLoginUserToken(std::nullopt);
}

void UserInfoViewController::encryptButtonClicked() { accountPanelHooks().showEncryptWindow.run(); }

void UserInfoViewController::activeEncryptPINView() { accountPanelHooks().activeEncrypt.run(); }

}  // namespace tessaly
