#pragma once

#include <QDialog>
#include <QPointer>

#include <cstdint>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tessaly {

// The sheet of a password reset: the mailed four-character code, the new password twice and
// whether the account's other logins end. It is window-modal on the settings window and ends
// when it is cancelled or when the service has taken the new password.
class ResetPwdWindowController : public QDialog {
    Q_OBJECT

public:
    // A new sheet on `parent` (not yet shown; open() it), deleted when it closes.
    static ResetPwdWindowController* createWindowControllerWithEmail(const QString& email, std::int64_t expire,
                                                                     QWidget* parent);

    const QString& email() const { return email_; }
    std::int64_t expire() const { return expire_; }

    void cancelClicked();
    void confirmClicked();

    QPointer<QLabel> titleLabel;
    QPointer<QLineEdit> captchaTextField;
    QPointer<QLineEdit> firstPwdTextField;
    QPointer<QLineEdit> secondPwdTextField;
    QPointer<QCheckBox> kickAllCheckBox;
    QPointer<QPushButton> confirmButton;

private:
    ResetPwdWindowController(QString email, std::int64_t expire, QWidget* parent);
    void windowDidLoad();
    void alert(const QString& text, bool endsSheet = false);

    QString email_;
    std::int64_t expire_ = 0;
};

}  // namespace tessaly
