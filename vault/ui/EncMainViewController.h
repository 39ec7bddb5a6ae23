#pragma once

#include "platform/NotificationCenter.h"
#include "vault/ui/PinSequence.h"

#include <QPointer>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QMessageBox;
class QPushButton;

namespace tessaly {

class ENCLoadingViewController;
class PINViewController;
class ZeroGetRequestManager;
class ZeroManager;
class ZeroModifyRequestManager;
class ZeroPushRequestManager;
class ZeroRevertRequestManager;
namespace platform {
class Keychain;
class Workspace;
}  // namespace platform
namespace service {
class SyncPublicKeyRequestManager;
}

// The vault page: whether a vault key is loaded, and the flows that load, re-protect or replace
// it: activation (unlock the account's vault with its PIN, or create one), PIN change, destroy
// and reset, the vault code and the help page. Everything runs on the GUI thread; the closures
// handed to requests and sheets hold the page weakly.
class EncMainViewController : public QWidget {
    Q_OBJECT

public:
    struct Collaborators {
        ZeroManager& zero;
        platform::Workspace& workspace;
        platform::Keychain& keychain;
    };

    explicit EncMainViewController(Collaborators collaborators, QWidget* parent = nullptr);
    ~EncMainViewController() override;

    // Redraws the state line, the PIN button and the note on a key kept for this run only.
    void setupViews();
    // The PIN button: a PIN change with a key, otherwise activation.
    void modifyPIN();
    void activateVault();
    void changePIN();
    void revertKey();
    void fingerprintButtonClicked();
    void helpClicked();

    bool isSetingUp() const { return isSetingUp_; }

    QPushButton* pinButton() const { return pinButton_; }
    QPushButton* revertButton() const { return revertButton_; }
    QPushButton* fingerprintButton() const { return fingerprintButton_; }
    QPushButton* helpButton() const { return helpButton_; }
    QLabel* warningLabel() const { return warningLabel_; }
    QLabel* sessionOnlyLabel() const { return sessionOnlyLabel_; }
    ENCLoadingViewController* loadingVC() const { return loadingVC_; }

private:
    using Entries = std::map<int, QString>;

    void activateAnswered(const std::optional<nlohmann::json>& result, int status, bool failed);
    void unlockVault(const nlohmann::json& cipher);
    void unlockPINEntered(QPointer<PINViewController> sheet, const nlohmann::json& cipher, Entries entries);
    void createVault();
    void createPINEntered(QPointer<PINViewController> sheet, Entries entries);
    void createAnswered(const std::optional<nlohmann::json>& result, int status, bool failed);
    void changePINEntered(QPointer<PINViewController> sheet, Entries entries);
    void changePINAnswered(const std::optional<nlohmann::json>& result, int status, bool failed);
    void resetPasswordEntered(QString password);
    void resetPINEntered(QPointer<PINViewController> sheet, QString password, Entries entries);
    void resetPublicKeyAnswered(const std::optional<nlohmann::json>& result, int status, bool failed, QString password,
                                QString pin);
    void resetAnswered(const std::optional<nlohmann::json>& result, int status, bool failed);

    using PINEntered = std::function<void(EncMainViewController& self, QPointer<PINViewController> sheet, Entries)>;
    PINViewController* presentPINSheet(PinStep first, PinStep last);
    void askForPIN(PinStep first, PinStep last, PINEntered entered);
    void clearBusy() { isSetingUp_ = false; }
    QMessageBox* alert(const QString& message, const QString& informative = {});
    void showSessionOnlyNote();

    ZeroManager& zero_;
    platform::Workspace& workspace_;
    platform::Keychain& keychain_;

    QPushButton* pinButton_ = nullptr;
    QPushButton* revertButton_ = nullptr;
    QPushButton* fingerprintButton_ = nullptr;
    QPushButton* helpButton_ = nullptr;
    ENCLoadingViewController* loadingVC_ = nullptr;
    bool isSetingUp_ = false;
    QLabel* warningLabel_ = nullptr;
    QLabel* sessionOnlyLabel_ = nullptr;
    bool sessionOnly_ = false;
    std::shared_ptr<ZeroModifyRequestManager> modifyRequest_;
    std::shared_ptr<ZeroPushRequestManager> pushRequest_;
    std::shared_ptr<ZeroGetRequestManager> getRequest_;
    std::shared_ptr<ZeroRevertRequestManager> revertRequest_;
    std::shared_ptr<service::SyncPublicKeyRequestManager> syncKeyRequet_;
    std::vector<platform::NotificationCenter::Token> observers_;
};

}  // namespace tessaly
