#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace tessaly {

// The User panel while a user is logged in: who it is, log-out (which wipes the local history)
// and the data vault.
class UserInfoViewController : public QWidget {
    Q_OBJECT

public:
    explicit UserInfoViewController(QWidget* parent = nullptr);

    void loginout();
    void encryptButtonClicked();
    // Shows the data vault and starts activating a vault key.
    void activeEncryptPINView();

    QPushButton* LogoutButton = nullptr;
    QLabel* userName = nullptr;
    QPointer<QPushButton> safeboxButton;

private:
    void logOutConfirmed();
};

}  // namespace tessaly
