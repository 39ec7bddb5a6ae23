#pragma once

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QKeyEvent;
class QLabel;
class QLineEdit;

namespace tessaly {

// The account-password sheet before a destroy-and-reset: asks for the login password of the
// current account and hands a non-empty one to `resultHandler` (again if confirmed again before
// the presenter dismisses it). Cancel dismisses it and then calls `cancelHandler`.
class EncryptAccountPwdViewController : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* kDefaultPrompt = "请输入当前帐号的*登录*密码:";

    // The prompt names the account's e-mail address when one is known.
    explicit EncryptAccountPwdViewController(const std::optional<std::string>& email, QWidget* parent = nullptr);

    std::function<void(QString)> resultHandler;
    std::function<void()> cancelHandler;

    void confirmClicked();
    void cancelClicked();
    void dismissSheet();
    void reject() override { cancelClicked(); }

protected:
    // Return belongs to the field; passed on, the dialog would press the default button of an
    // alert it has just opened.
    void keyPressEvent(QKeyEvent* event) override;

public:
    QLabel* infoLabel() const { return infoLabel_; }
    QLineEdit* pwdTextField() const { return pwdTextField_; }

private:
    QLabel* infoLabel_ = nullptr;
    QLineEdit* pwdTextField_ = nullptr;
    bool dismissed_ = false;
};

}  // namespace tessaly
