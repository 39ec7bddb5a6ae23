#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tessaly {

namespace service {
class LoginRequestManager;
class RegisterRequestManager;
class SyncPublicKeyRequestManager;
}  // namespace service

class ResetPwdWindowController;

// The log-in panel of the settings window's User item: one e-mail field, one password field and
// a mode pop-up that turns the action button into log-in, registration or a password reset.
// The reset goes on in a sheet on the settings window. Every alert is a warning-style sheet on
// the settings window.
class UserloginViewController : public QWidget {
    Q_OBJECT

public:
    enum Mode : int { kLoginMode = 0, kRegisterMode = 1, kFindPwdMode = 2 };

    explicit UserloginViewController(QWidget* parent = nullptr);
    ~UserloginViewController() override;

    void selectLogin();
    void selectRegistr();
    void selectFindPwd();
    // The action button.
    void login();

    QPushButton* loginButton() const { return loginButton_; }
    QComboBox* selectPopUpButton() const { return selectPopUpButton_; }
    QLineEdit* nameField() const { return nameField_; }
    QLineEdit* pwdField() const { return pwdField_; }
    // The open reset sheet, if any.
    ResetPwdWindowController* resetPwdWindowController() const;

private:
    void selectMode(int mode);
    void alertDidEndWithReturnCode(int returnCode, const QString& address);
    void FindPwdAlertDidEndWithReturnCode(int returnCode, const QString& address);
    void startLogin(const QString& address);
    void startRegister(const QString& address);
    void startReset(const QString& address);
    void alert(const QString& text, const QString& informative, const QString& button);

    QPushButton* loginButton_ = nullptr;
    QComboBox* selectPopUpButton_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QLineEdit* pwdField_ = nullptr;
    QLabel* pwdLabel_ = nullptr;
    std::shared_ptr<service::SyncPublicKeyRequestManager> syncManager_;
    std::shared_ptr<service::LoginRequestManager> login_;
    std::shared_ptr<service::RegisterRequestManager> regis_;
    QPointer<ResetPwdWindowController> resetPwdWindowController_;
};

}  // namespace tessaly
