#include "service/ui/UserloginViewController.h"

#include "platform/Queues.h"
#include "service/IfaceManager.h"
#include "service/ServiceSettings.h"
#include "service/endpoints/AccountRequestManager.h"
#include "service/endpoints/ResetPasswordCalls.h"
#include "service/endpoints/SyncPublicKeyRequestManager.h"
#include "service/push/MqttManager.h"
#include "service/ui/AccountAlerts.h"
#include "service/ui/AccountForms.h"
#include "service/ui/AccountPanels.h"
#include "service/ui/ResetPwdWindowController.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

namespace {

const QString kConfirm = QStringLiteral("确认");
const QString kUnderstood = QStringLiteral("知道了");
const QString kNoService = QStringLiteral("此安装没有设置云服务");
const QString kNoServiceDetail =
    QStringLiteral("登录、注册和找回密码需要云服务的部署设置（service.json）。剪贴板历史照常保存在本机。");

// A log-in or registration went through: the login state is stored already (by the answer's
// parser, in an earlier main-queue turn). Runs whether or not the panel is still shown: the
// settings window replaces it on USER_LOGINED.
void connectLoggedInUser() {
    // Queued, so that it runs in a turn of its own after the answer's callback has returned. It
    // captures nothing from the panel and therefore works after the panel is deleted.
    platform::MainQueue::shared().async([] {
        service::MqttManager::sharedInstance().connect();
        accountPanelHooks().buildMenu.run();
    });
}

}  // namespace

// The two account request objects live as long as the panel and are used again for each try,
// whereas the key sync gets a new object per try.
UserloginViewController::UserloginViewController(QWidget* parent)
    : QWidget(parent),
      login_(std::make_shared<service::LoginRequestManager>()),
      regis_(std::make_shared<service::RegisterRequestManager>()) {
    setObjectName(QStringLiteral("UserloginViewController"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(60, 40, 60, 40);
    layout->addStretch(1);

    selectPopUpButton_ = new QComboBox(this);
    selectPopUpButton_->setObjectName(QStringLiteral("selectPopUpButton"));
    // The mode constants serve as indexes into this list, so its order must match them.
    selectPopUpButton_->addItems({QStringLiteral("登录"), QStringLiteral("注册"), QStringLiteral("找回密码")});

    nameField_ = new QLineEdit(this);
    nameField_->setObjectName(QStringLiteral("nameField"));
    nameField_->setPlaceholderText(QStringLiteral("邮箱"));
    pwdField_ = new QLineEdit(this);
    pwdField_->setObjectName(QStringLiteral("pwdField"));
    pwdField_->setEchoMode(QLineEdit::Password);
    pwdField_->setPlaceholderText(QStringLiteral("密码"));

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(14);
    form->addRow(QStringLiteral("方式："), selectPopUpButton_);
    form->addRow(QStringLiteral("邮箱："), nameField_);
    pwdLabel_ = new QLabel(QStringLiteral("密码："), this);
    form->addRow(pwdLabel_, pwdField_);
    layout->addLayout(form);

    loginButton_ = new QPushButton(this);
    loginButton_->setObjectName(QStringLiteral("loginButton"));
    loginButton_->setMinimumWidth(160);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(loginButton_);
    buttonRow->addStretch(1);
    layout->addSpacing(10);
    layout->addLayout(buttonRow);
    layout->addStretch(2);

    setTabOrder(selectPopUpButton_, nameField_);
    setTabOrder(nameField_, pwdField_);
    setTabOrder(pwdField_, loginButton_);

    // Connected after the items are added: adding them selects the first one and would otherwise
    // call selectMode() before the fields and the button exist.
    connect(selectPopUpButton_, &QComboBox::currentIndexChanged, this, [this](int index) { selectMode(index); });
    connect(loginButton_, &QPushButton::clicked, this, [this] { login(); });
    // Gives the button its first text, which the constructor left empty, and brings the password
    // row into line with the mode.
    selectLogin();
}

UserloginViewController::~UserloginViewController() = default;

// Null while no reset sheet is open: startReset() sets the pointer and the sheet's finished signal
// clears it.
ResetPwdWindowController* UserloginViewController::resetPwdWindowController() const {
    return resetPwdWindowController_;
}

void UserloginViewController::selectLogin() { selectMode(kLoginMode); }
void UserloginViewController::selectRegistr() { selectMode(kRegisterMode); }
void UserloginViewController::selectFindPwd() { selectMode(kFindPwdMode); }

// Keeps the pop-up and the form in step, whether the change came from the user or from code.
// Calling selectRegistr() while log-in is selected changes the index and returns; the signal then
// calls this again with the index already equal, and that second pass updates the form.
void UserloginViewController::selectMode(int mode) {
    if (selectPopUpButton_->currentIndex() != mode) {
        selectPopUpButton_->setCurrentIndex(mode);  // comes back here through the pop-up's signal
        return;
    }
    switch (mode) {
    case kLoginMode: loginButton_->setText(QStringLiteral("点击登录")); break;
    case kRegisterMode: loginButton_->setText(QStringLiteral("点击注册")); break;
    case kFindPwdMode: loginButton_->setText(QStringLiteral("找回密码")); break;
    // An index outside the three modes, such as -1 for no selection, leaves the form as it was.
    default: return;
    }
    // Recovery needs just the address. The password row is hidden but its text is kept, so it is
    // there again when the user switches back.
    const bool needsPassword = mode != kFindPwdMode;
    pwdField_->setEnabled(needsPassword);
    pwdField_->setVisible(needsPassword);
    pwdLabel_->setVisible(needsPassword);
    if (!needsPassword) nameField_->setFocus(Qt::OtherFocusReason);
}

// An empty `button` becomes an empty list, for which openAccountAlert() adds the platform's OK
// button. There is no callback: these alerts inform and nothing depends on how they are closed.
void UserloginViewController::alert(const QString& text, const QString& informative, const QString& button) {
    openAccountAlert(window(), QStringLiteral("accountAlert"), text, informative,
                     button.isEmpty() ? QStringList() : QStringList{button});
}

void UserloginViewController::login() {
    const int mode = selectPopUpButton_->currentIndex();
    if (nameField_->text().isEmpty()) return;
    if (mode != kFindPwdMode && pwdField_->text().isEmpty()) return;
    // Local-only: no request could leave the machine, and the network is not to blame.
    if (service::ServiceConfig::isLocalOnly()) {
        alert(kNoService, kNoServiceDetail, kUnderstood);
        return;
    }
    const QString address = addressWithoutSpaces(nameField_->text());
    if (!isEmailAddress(address)) {
        alert(QStringLiteral("邮箱格式存在问题，请输入正确的邮箱"), {}, kConfirm);
        return;
    }
    QPointer<UserloginViewController> self(this);
    switch (mode) {
    case kLoginMode: startLogin(address); break;
    case kRegisterMode:
        openAccountAlert(window(), QStringLiteral("registerConfirm"), QStringLiteral("确认邮箱：%1").arg(address),
                         QStringLiteral("邮箱将用于您找回密码等其他服务，请您务必谨慎填写。"),
                         {QStringLiteral("确认注册"), QStringLiteral("取消")}, [self, address](int returnCode) {
                             if (self) self->alertDidEndWithReturnCode(returnCode, address);
                         });
        break;
    case kFindPwdMode:
        openAccountAlert(window(), QStringLiteral("findPwdConfirm"), QStringLiteral("确认邮箱：%1").arg(address),
                         QStringLiteral("将向此邮箱发送验证邮件，请确认邮箱是否正确？"),
                         {kConfirm, QStringLiteral("取消")}, [self, address](int returnCode) {
                             if (self) self->FindPwdAlertDidEndWithReturnCode(returnCode, address);
                         });
        break;
    default: break;
    }
}

// Goes on only for the first button, code 1000; "取消" and Escape give 1001 and leave the form
// untouched.
void UserloginViewController::alertDidEndWithReturnCode(int returnCode, const QString& address) {
    if (returnCode == kAlertFirstButtonReturn) startRegister(address);
}

void UserloginViewController::FindPwdAlertDidEndWithReturnCode(int returnCode, const QString& address) {
    if (returnCode == kAlertFirstButtonReturn) startReset(address);
}

// Fetches the key first and sends the log-in request from that callback, so a failed key sync ends
// the try before the address or password is sent.
void UserloginViewController::startLogin(const QString& address) {
    QPointer<UserloginViewController> self(this);
    // Held in a member so that the object lives on after this function returns.
    syncManager_ = std::make_shared<service::SyncPublicKeyRequestManager>();
    syncManager_->request(
        [self, address](std::optional<nlohmann::json> key, int, std::optional<service::RequestError> keyError) {
            if (!self) return;
            self->loginButton_->setEnabled(true);
            if (!key || keyError) {
                self->alert(QStringLiteral("请求失败, 网络或服务器错误, 请稍后重试"), {}, kConfirm);
                return;
            }
            // The inner callback enables the button again for every kind of answer, provided the
            // panel still exists.
            self->loginButton_->setEnabled(false);
            auto& request = *self->login_;
            request.user = address.toStdString();
            // Read when the key has arrived, not at the click, so an edit made in between counts;
            // the address stays the one that login() checked.
            request.passwd = self->pwdField_->text().toStdString();
            request.request(
                [self, address](std::optional<nlohmann::json> result, int, std::optional<service::RequestError> error) {
                    const AccountAnswer answer = accountAnswerOf(result, error);
                    // Has to come before the test of `self`: a successful login still needs its
                    // connection and menu when the panel is gone.
                    if (answer.kind == AccountAnswer::Kind::Success) connectLoggedInUser();
                    if (!self) return;
                    self->loginButton_->setEnabled(true);
                    switch (answer.kind) {
                    case AccountAnswer::Kind::Success: break;
                    case AccountAnswer::Kind::NetworkFailure:
                        self->alert(QStringLiteral("请求失败, 网络或服务器错误, 请稍后重试"), {}, kConfirm);
                        break;
                    case AccountAnswer::Kind::Refused:
                        // The most specific text wins: -5 has its own wording even if the service
                        // sent a message, then comes the service's message, and the general text
                        // is used when there is none.
                        if (answer.code == -5)
                            self->alert(QStringLiteral("用户名或密码错误"),
                                        QStringLiteral("确认下面邮箱？\n%1").arg(address), kConfirm);
                        else if (answer.msg)
                            self->alert(*answer.msg, QStringLiteral("服务器信息"), kConfirm);
                        else
                            self->alert(QStringLiteral("未知错误"), QStringLiteral("请尝试升级客户端"), kConfirm);
                        break;
                    }
                });
            request.passwd.clear();  // the body is made; the password stays in no object
        });
}

// Runs after the address has been confirmed and follows the same two steps as startLogin(). The
// button is disabled over both requests, so each way out for a living panel has to enable it: the
// failed key sync and the end of the inner callback.
void UserloginViewController::startRegister(const QString& address) {
    QPointer<UserloginViewController> self(this);
    loginButton_->setEnabled(false);
    syncManager_ = std::make_shared<service::SyncPublicKeyRequestManager>();
    syncManager_->request(
        [self, address](std::optional<nlohmann::json> key, int, std::optional<service::RequestError> keyError) {
            if (!self) return;
            if (!key || keyError) {
                self->loginButton_->setEnabled(true);
                self->alert(QStringLiteral("网络错误"), {}, kUnderstood);
                return;
            }
            auto& request = *self->regis_;
            request.username = address.toStdString();
            request.passwd = self->pwdField_->text().toStdString();
            request.request(
                [self, address](std::optional<nlohmann::json> result, int, std::optional<service::RequestError> error) {
                    const AccountAnswer answer = accountAnswerOf(result, error);
                    if (answer.kind == AccountAnswer::Kind::Success) connectLoggedInUser();
                    if (!self) return;
                    switch (answer.kind) {
                    case AccountAnswer::Kind::Success: break;
                    case AccountAnswer::Kind::NetworkFailure:
                        self->alert(QStringLiteral("网络错误"), {}, kUnderstood);
                        break;
                    case AccountAnswer::Kind::Refused:
                        // This 1001 is the service's code for a registered address. It has nothing
                        // to do with the 1001 that an alert returns for its second button.
                        if (answer.code == 1001)
                            self->alert(QStringLiteral("邮箱：%1已注册，请更换其他邮箱").arg(address), {}, kUnderstood);
                        else if (answer.msg)
                            self->alert(*answer.msg, QStringLiteral("服务器信息"), {});
                        else
                            self->alert(QStringLiteral("未知错误"), QStringLiteral("请尝试升级客户端"), {});
                        break;
                    }
                    self->loginButton_->setEnabled(true);
                });
            // regis_ outlives this call, so the password would otherwise stay in it until the next
            // registration.
            request.passwd.clear();
        });
}

// Asks the service to mail a code and, on success, opens the sheet that takes it. No key sync
// comes first, and the button is disabled for the length of this one request.
void UserloginViewController::startReset(const QString& address) {
    QPointer<UserloginViewController> self(this);
    loginButton_->setEnabled(false);
    service::IfaceManager::sharedInstance().request<RequestResetPasswordResponse>(
        service::makeResetPasswordRequest(address.toStdString()),
        [self, address](std::optional<RequestResetPasswordResponse> answer, int status) {
            if (!self) return;
            self->loginButton_->setEnabled(true);
            // Covers a failed transfer as well as a reply that gave no answer object; past this
            // point the service's own code decides.
            if (status != 200 || !answer) {
                self->alert(QStringLiteral("网络或服务器错误、请稍后再试"), {}, kUnderstood);
                return;
            }
            if (answer->code() == 0) {
                // The sheet belongs to the settings window, not to this panel, so it stays open if
                // the panel is replaced. It gets the address without spaces and the expiry time
                // from the answer.
                auto* sheet = ResetPwdWindowController::createWindowControllerWithEmail(address, answer->expire(),
                                                                                        self->window());
                self->resetPwdWindowController_ = sheet;
                // With the panel as context object the connection ends when the panel is deleted,
                // even if the sheet is still open then.
                QObject::connect(sheet, &QDialog::finished, self, [self] {
                    if (self) self->resetPwdWindowController_.clear();
                });
                sheet->open();
            } else if (answer->code() == 1908) {
                self->alert(QStringLiteral("%1不存在此账户或超期被清理").arg(address), {}, kUnderstood);
            } else if (!answer->msg().empty()) {
                self->alert(QString::fromStdString(answer->msg()), {}, kUnderstood);
            }
        });
}

}  // namespace tessaly
