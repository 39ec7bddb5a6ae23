/*
 * Runs the vault page: it activates the vault, changes its PIN, or destroys and resets it, and
 * shows the key hash and a help page. Each action is a chain of callbacks: sheets collect the PINs
 * or password, a request goes to the service, and an answer method checks transport failure, HTTP
 * status and the reply's `code`, in that order. A newly generated or resealed key is made
 * available only after the service has accepted it. isSetingUp_ spans the chain and keeps a second
 * activation or reset from starting, while the loading sheet covers the waits. Callbacks hold the
 * page through QPointer, because sheets and answers can outlast it.
 */
#include "vault/ui/EncMainViewController.h"

#include "core/Notifications.h"
#include "platform/Keychain.h"
#include "platform/desktop/Workspace.h"
#include "service/RequestManager.h"
#include "service/ServiceSettings.h"
#include "service/endpoints/SyncPublicKeyRequestManager.h"
#include "store/history/DBKeeper.h"
#include "store/settings/ClipUserDefaults.h"
#include "store/settings/ConfigureManager.h"
#include "vault/KeyDictionary.h"
#include "vault/ZeroManager.h"
#include "vault/endpoints/ZeroKeyRequestManagers.h"
#include "vault/ui/ENCLoadingViewController.h"
#include "vault/ui/EncryptAccountPwdViewController.h"
#include "vault/ui/PINViewController.h"
#include "vault/ui/VaultAlert.h"
#include "vault/ui/VaultImages.h"
#include "widgets/HexColor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace tessaly {
namespace {

// Creating and resetting use these three to tell apart a request that failed, a status other than
// 200 and a reply whose code is not 0. Activation answers with the first one for those cases,
// apart from code 404, which leads to creating a vault.
const QString kTransportFailure = QStringLiteral("发生错误, 请稍后重试");
const QString kNetworkProblem = QStringLiteral("网络问题, 请稍后重试");
const QString kServerProblem = QStringLiteral("服务器问题, 请稍后重试");
// Shown under the success message of an unlock and of a PIN change: a forgotten PIN leaves only
// the reset, which clears the online data.
const QString kRememberPIN =
    QStringLiteral("请牢记当前的PIN, 否则只能重置PIN, 重置PIN将清空所有线上数据, 包括收藏数据!");

// The answer's integer `code`; nothing when there is none.
std::optional<std::int64_t> codeOf(const std::optional<nlohmann::json>& result) {
    if (!result || !result->is_object()) return std::nullopt;
    const auto code = result->find("code");
    // Only a JSON integer counts: {"code": 404} gives 404, while {"code": "404"} or {"code":
    // 404.0} gives nothing, just like a missing field.
    if (code == result->end() || !code->is_number_integer()) return std::nullopt;
    return code->get<std::int64_t>();
}

bool isObject(const std::optional<nlohmann::json>& result) { return result && result->is_object(); }

std::string utf8Of(const QString& text) { return text.toUtf8().toStdString(); }

void wipe(std::string& secret) {
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

void wipeEntries(std::map<int, QString>& entries) {
    for (auto& [step, pin] : entries) wipeText(pin);
    entries.clear();
}

// A step without an entry reads as an empty string, so callers need no separate test for it.
QString entryAt(const std::map<int, QString>& entries, int step) {
    const auto found = entries.find(step);
    return found == entries.end() ? QString() : found->second;
}

// The page's address for a web page: only http and https are opened.
std::optional<std::string> webAddress(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    const QUrl url(QString::fromStdString(*text), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
    // The text is handed back as it was stored; the parsed QUrl serves only for the checks.
    return text;
}

}  // namespace

// The widgets belong to the page through Qt's parent links. pinButton_ and warningLabel_ get no
// text here, since theirs depends on the vault's state and comes from setupViews().
EncMainViewController::EncMainViewController(Collaborators collaborators, QWidget* parent)
    : QWidget(parent),
      zero_(collaborators.zero),
      workspace_(collaborators.workspace),
      keychain_(collaborators.keychain) {
    setObjectName(QStringLiteral("encMainView"));
    pinButton_ = new QPushButton(this);
    pinButton_->setObjectName(QStringLiteral("pinButton"));
    revertButton_ = new QPushButton(QStringLiteral("销毁并重置保险箱"), this);
    revertButton_->setObjectName(QStringLiteral("revertButton"));
    fingerprintButton_ = new QPushButton(QStringLiteral("保险箱编码"), this);
    fingerprintButton_->setObjectName(QStringLiteral("fingerprintButton"));
    helpButton_ = new QPushButton(QStringLiteral("帮助"), this);
    helpButton_->setObjectName(QStringLiteral("helpButton"));
    helpButton_->setFlat(true);
    for (auto* button : {pinButton_, revertButton_, fingerprintButton_}) {
        button->setMinimumHeight(34);
        // Keeps Enter in an enclosing dialog from pressing one of these buttons, one of which
        // starts the reset.
        button->setAutoDefault(false);
    }
    warningLabel_ = new QLabel(this);
    warningLabel_->setObjectName(QStringLiteral("warningLabel"));
    warningLabel_->setAlignment(Qt::AlignCenter);
    warningLabel_->setMinimumHeight(30);
    // Needed for the state colours: setupViews() sets the label's Window colour, and a child label
    // does not paint that background unless it fills it itself.
    warningLabel_->setAutoFillBackground(true);
    sessionOnlyLabel_ = new QLabel(QStringLiteral("未找到系统密钥环, 保险箱密钥只保留到程序退出"), this);
    sessionOnlyLabel_->setObjectName(QStringLiteral("sessionOnlyLabel"));
    sessionOnlyLabel_->setAlignment(Qt::AlignCenter);
    sessionOnlyLabel_->setWordWrap(true);
    sessionOnlyLabel_->hide();
    auto* safeBox = new QLabel(this);
    safeBox->setPixmap(vaultImage(QStringLiteral("safe-box"), 64));
    safeBox->setAlignment(Qt::AlignCenter);

    auto* help = new QHBoxLayout;
    help->addStretch(1);
    help->addWidget(helpButton_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 16, 28, 20);
    layout->setSpacing(10);
    layout->addLayout(help);
    layout->addWidget(safeBox);
    layout->addSpacing(6);
    layout->addWidget(pinButton_);
    layout->addWidget(revertButton_);
    layout->addWidget(fingerprintButton_);
    layout->addSpacing(6);
    layout->addWidget(warningLabel_);
    layout->addWidget(sessionOnlyLabel_);
    layout->addStretch(1);

    loadingVC_ = new ENCLoadingViewController(this);

    connect(pinButton_, &QPushButton::clicked, this, &EncMainViewController::modifyPIN);
    connect(revertButton_, &QPushButton::clicked, this, &EncMainViewController::revertKey);
    connect(fingerprintButton_, &QPushButton::clicked, this, &EncMainViewController::fingerprintButtonClicked);
    connect(helpButton_, &QPushButton::clicked, this, &EncMainViewController::helpClicked);

    // Must follow the creation of the widgets, because it writes to the buttons and both labels.
    setupViews();
    // The notifications come on the main queue; an observer on another thread hops over.
    QPointer<EncMainViewController> self(this);
    // Takes a member function, so one hop serves both refresh methods. On the page's own thread
    // the work runs at once; otherwise it is queued there, and `self` is tested again because the
    // page may be destroyed before the queued call runs.
    auto onGui = [self](void (EncMainViewController::*work)()) {
        if (!self) return;
        if (QThread::currentThread() == self->thread()) return (self.data()->*work)();
        QMetaObject::invokeMethod(self.data(), [self, work] {
            if (self) (self.data()->*work)();
        });
    };
    auto& center = platform::NotificationCenter::defaultCenter();
    // Both events can change whether a key hash exists, so they share the full refresh, which
    // reads the state anew instead of taking it from the notification.
    for (const char* name : {kZeroChangedNotification, kUserLogoutedNotification})
        observers_.push_back(center.addObserver(
            name, [onGui](const platform::Notification&) { onGui(&EncMainViewController::setupViews); }));
    observers_.push_back(center.addObserver(kZeroSessionOnlyNotification, [onGui](const platform::Notification&) {
        onGui(&EncMainViewController::showSessionOnlyNote);
    }));
}

EncMainViewController::~EncMainViewController() {
    // The tokens collected in the constructor are given back here, so the centre does not keep
    // observers of a destroyed page.
    for (const auto token : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
}

// Brings the page in line with the present state. It can be called repeatedly: after construction,
// on notifications and after a key was accepted or unlocked. It must come after
// makeKeyAvailable(), since the texts follow currentKeyHash().
void EncMainViewController::setupViews() {
    // The icons are tinted with the palette's current text colour, so each refresh also picks up a
    // changed palette.
    const QColor buttonText = palette().color(QPalette::ButtonText);
    pinButton_->setIcon(vaultTemplateIcon(QStringLiteral("pin"), buttonText));
    revertButton_->setIcon(vaultTemplateIcon(QStringLiteral("revert"), buttonText));
    fingerprintButton_->setIcon(vaultTemplateIcon(QStringLiteral("fingerprint"), buttonText));
    helpButton_->setIcon(vaultTemplateIcon(QStringLiteral("help"), buttonText, 16));

    QPalette state = warningLabel_->palette();
    // The same test as in modifyPIN(), so the button's text matches what a click does: change the
    // PIN with a key hash, activate without one.
    if (zero_.currentKeyHash()) {
        pinButton_->setText(QStringLiteral("修改PIN"));
        state.setColor(QPalette::Window, widgets::colorWithHex("#02b805"));
        state.setColor(QPalette::WindowText, Qt::white);
        warningLabel_->setText(QStringLiteral("数据保险箱使用中"));
    } else {
        pinButton_->setText(QStringLiteral("激活数据保险箱"));
        // The inactive state takes the page's text colour as its background, which sets the red
        // warning off from the page around it.
        state.setColor(QPalette::Window, palette().color(QPalette::WindowText));
        state.setColor(QPalette::WindowText, Qt::red);
        warningLabel_->setText(QStringLiteral("数据保险箱激活前将无法同步数据!"));
    }
    warningLabel_->setPalette(state);
    // The flag is only ever raised here, never lowered: a note brought up by the session-only
    // notification stays through later refreshes even when the keychain reports itself persistent.
    if (!keychain_.isPersistent()) sessionOnly_ = true;
    sessionOnlyLabel_->setVisible(sessionOnly_);
}

void EncMainViewController::showSessionOnlyNote() {
    sessionOnly_ = true;
    sessionOnlyLabel_->setVisible(true);
}

// Returns the box while it is still open, so that a caller can connect to its finished signal and
// go on from there; unlockPINEntered() and revertKey() do so.
QMessageBox* EncMainViewController::alert(const QString& message, const QString& informative) {
    return showVaultAlert(this, message, informative);
}

// Asks for the steps from `first` to `last`: CurrentPin to CurrentPin is the single entry of an
// unlock, NewPin to NewPinAgain the choice of a new PIN, and CurrentPin to NewPinAgain a PIN
// change.
PINViewController* EncMainViewController::presentPINSheet(PinStep first, PinStep last) {
    auto* sheet = new PINViewController(first, window());
    sheet->setFinalStep(last);
    // The sheet deletes itself once closed, so code that runs later must hold it through a
    // QPointer and test it.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, which leaves the caller time to set the handlers before the user's
    // input is processed.
    sheet->open();
    sheet->pinField()->setFocus();
    return sheet;
}

// The sheet's entries go to `entered` while this controller lives; otherwise they are wiped.
void EncMainViewController::askForPIN(PinStep first, PinStep last, PINEntered entered) {
    auto* sheet = presentPINSheet(first, last);
    // The sheet's parent is window(), not this page, so the sheet may still be there when the page
    // is gone.
    QPointer<EncMainViewController> self(this);
    QPointer<PINViewController> guard(sheet);
    sheet->cancelHandler = [self] {
        if (self) self->clearBusy();
    };
    // The sheet is not dismissed here. `entered` gets the guarded pointer and decides when to
    // close it: the unlock first tries the PIN, the other flows close the sheet straight away.
    sheet->resultHandler = [self, guard, entered = std::move(entered)](Entries entries) {
        if (self)
            entered(*self, guard, std::move(entries));
        else
            wipeEntries(entries);
    };
}

void EncMainViewController::modifyPIN() {
    if (zero_.currentKeyHash())
        changePIN();
    else
        activateVault();
}

// Activation: the service's sealed key decides between unlocking and creating.
void EncMainViewController::activateVault() {
    // A second click during a running activation or reset would replace getRequest_ and open a
    // second chain of sheets.
    if (isSetingUp_) return;
    isSetingUp_ = true;
    loadingVC_->present();
    // Held in a member so that the request object outlives this method; the answer comes later.
    getRequest_ = std::make_shared<ZeroGetRequestManager>();
    QPointer<EncMainViewController> self(this);
    getRequest_->request([self](std::optional<nlohmann::json> result, int status, auto error) {
        if (self) self->activateAnswered(result, status, error.has_value());
    });
}

void EncMainViewController::activateAnswered(const std::optional<nlohmann::json>& result, int status, bool failed) {
    // Comes before the branches because each of them may open a sheet or an alert, which should
    // not have the loading sheet over it.
    loadingVC_->dismissSheet();
    if (failed || status != 200) {
        clearBusy();
        alert(kTransportFailure);
        return;
    }
    const auto code = codeOf(result);
    // An empty optional equals neither 0 nor 404, so a reply without an integer code passes both
    // tests and reaches the end of the method.
    if (code == 0) {
        const auto cipher = result->find("cipher");
        // The sealed key is parsed before the user is asked for a PIN, so no sheet opens for a
        // cipher that cannot be read. The busy state is kept, as the chain goes on in the PIN
        // sheet.
        if (cipher != result->end() && cipher->is_object() && parseServerCipher(*cipher)) return unlockVault(*cipher);
        clearBusy();  // no usable sealed key: nothing to show
        return;
    }
    // 404 means the account has no key yet, so the user chooses a new PIN instead of entering an
    // existing one.
    if (code == 404) return createVault();
    clearBusy();
    if (code) alert(kTransportFailure);
}

// Also the way back after a wrong PIN: the same cipher is tried again without a new request. The
// lambda copies it, because the sheet outlives this call.
void EncMainViewController::unlockVault(const nlohmann::json& cipher) {
    askForPIN(CurrentPin, CurrentPin,
              [cipher](EncMainViewController& self, QPointer<PINViewController> sheet, Entries entries) {
                  self.unlockPINEntered(sheet, cipher, std::move(entries));
              });
}

void EncMainViewController::unlockPINEntered(QPointer<PINViewController> sheet, const nlohmann::json& cipher,
                                             Entries entries) {
    std::string pin = utf8Of(entryAt(entries, CurrentPin));
    wipeEntries(entries);
    const bool opened = zero_.decryptKey(pin, cipher);
    // Wiped before the result is looked at, so the success and the wrong-PIN path are both
    // covered.
    wipe(pin);
    if (opened) {
        setupViews();
        if (sheet) sheet->dismissSheet();
        clearBusy();
        alert(QStringLiteral("成功激活保险箱"), kRememberPIN);
        return;
    }
    if (sheet) sheet->dismissSheet();
    // The chain stays busy from here to the next sheet, so neither an activation nor a reset can
    // start in between; cancelling that sheet ends it.
    auto* box = alert(QStringLiteral("PIN错误"), QStringLiteral("如果您忘记了PIN, 只能选择“销毁并重置保险箱”"));
    // The new sheet follows once the alert is closed.
    QPointer<EncMainViewController> self(this);
    // Captures the cipher by value: the reference points into the handler of the sheet just
    // dismissed, which is gone by the time the alert closes.
    connect(box, &QMessageBox::finished, this, [self, cipher] {
        if (self) self->unlockVault(cipher);
    });
}

void EncMainViewController::createVault() {
    askForPIN(NewPin, NewPinAgain, [](EncMainViewController& self, QPointer<PINViewController> sheet, Entries entries) {
        self.createPINEntered(sheet, std::move(entries));
    });
}

// Generates the key here but does not make it available; that waits for the service's answer in
// createAnswered().
void EncMainViewController::createPINEntered(QPointer<PINViewController> sheet, Entries entries) {
    if (sheet) sheet->dismissSheet();
    loadingVC_->present();
    pushRequest_ = std::make_shared<ZeroPushRequestManager>();
    std::string pin = utf8Of(entryAt(entries, NewPinAgain));
    wipeEntries(entries);
    auto dictionary = zero_.generateKey(pin);
    wipe(pin);
    // Without a dictionary there is nothing to send, so the chain ends here with a local error and
    // no request.
    if (!dictionary) {
        loadingVC_->dismissSheet();
        clearBusy();
        alert(QStringLiteral("本地错误"), QStringLiteral("请联系作者更新客户端"));
        return;
    }
    // Must be set before request(), as the body is built from key_dict.
    pushRequest_->key_dict = std::move(*dictionary);
    QPointer<EncMainViewController> self(this);
    pushRequest_->request([self](std::optional<nlohmann::json> result, int status, auto error) {
        if (self) self->createAnswered(result, status, error.has_value());
    });
    clearBusy();  // the loading sheet keeps the window blocked until the answer
}

void EncMainViewController::createAnswered(const std::optional<nlohmann::json>& result, int status, bool failed) {
    loadingVC_->dismissSheet();
    clearBusy();
    if (failed) return (void)alert(kTransportFailure);
    if (status != 200) return (void)alert(kNetworkProblem);
    if (!isObject(result)) return;
    const auto code = codeOf(result);
    if (code && *code != 0) return (void)alert(kServerProblem);
    // Reached only after the checks above. On a failed request, a status other than 200 or a code
    // such as 500 the new key is not made available. setupViews() comes second so that it sees the
    // new key hash.
    zero_.makeKeyAvailable();
    setupViews();
}

void EncMainViewController::changePIN() {
    isSetingUp_ = true;
    // One sheet collects both PINs: the new one reseals the key, the current one proves to the
    // service that the user may change it.
    askForPIN(CurrentPin, NewPinAgain,
              [](EncMainViewController& self, QPointer<PINViewController> sheet, Entries entries) {
                  self.changePINEntered(sheet, std::move(entries));
              });
}

void EncMainViewController::changePINEntered(QPointer<PINViewController> sheet, Entries entries) {
    if (sheet) sheet->dismissSheet();
    loadingVC_->present();
    modifyRequest_ = std::make_shared<ZeroModifyRequestManager>();
    std::string newPin = utf8Of(entryAt(entries, NewPinAgain));
    std::string currentPin = utf8Of(entryAt(entries, CurrentPin));
    wipeEntries(entries);
    // Seals the existing key under the new PIN instead of generating another, so the key itself
    // stays the same through a PIN change.
    auto dictionary = zero_.modifyKeyWithPwd(newPin);
    wipe(newPin);
    if (!dictionary) {
        // The current PIN has not been used yet at this point, so this early return has to wipe it
        // itself.
        wipe(currentPin);
        loadingVC_->dismissSheet();
        clearBusy();
        alert(QStringLiteral("本地错误"), QStringLiteral("请联系作者更新客户端"));
        return;
    }
    modifyRequest_->key_dict = std::move(*dictionary);
    // Only the hash of the current PIN is sent, not the PIN. An empty entry sends an empty string,
    // not the hash of one.
    modifyRequest_->curPwdHashB64 = currentPin.empty() ? std::string() : ZeroManager::hashPwdWithBase64(currentPin);
    wipe(currentPin);
    QPointer<EncMainViewController> self(this);
    // Unlike creation, the chain stays busy until changePINAnswered() has run.
    modifyRequest_->request([self](std::optional<nlohmann::json> result, int status, auto error) {
        if (self) self->changePINAnswered(result, status, error.has_value());
    });
}

void EncMainViewController::changePINAnswered(const std::optional<nlohmann::json>& result, int status, bool failed) {
    loadingVC_->dismissSheet();
    clearBusy();
    if (failed || status != 200) return;
    const auto code = codeOf(result);
    if (!code) return;
    if (*code == 0) {
        // The resealed key is taken into use only on code 0. After 401, the service's answer to a
        // wrong current PIN, this call is skipped.
        zero_.makeKeyAvailable();
        setupViews();
        alert(QStringLiteral("修改PIN成功"), kRememberPIN);
    } else if (*code == 401) {
        alert(QStringLiteral("您输入的当前PIN不正确"),
              QStringLiteral("如果您忘记了当前的PIN, 只能选择‘重置保险箱’, 请记住, 重置保险箱会清空线上所有数据, "
                             "包括收藏的数据"));
    } else {
        alert(QStringLiteral("未知错误"));
    }
}

// Destroy and reset: warning, account password, new PIN, the service's public key, the reset.
void EncMainViewController::revertKey() {
    if (isSetingUp_) return;
    auto* warning = alert(QStringLiteral("警告"), QStringLiteral("销毁保险箱会清空线上所有数据, 包括收藏!"));
    // Set while the warning is still open, so the chain counts as running from its first window
    // on.
    isSetingUp_ = true;
    QPointer<EncMainViewController> self(this);
    // The box's result is not looked at: closing the warning leads to the password sheet. The user
    // can still step out by cancelling that sheet or the PIN sheet after it.
    connect(warning, &QMessageBox::finished, this, [self] {
        if (!self) return;
        auto* sheet =
            new EncryptAccountPwdViewController(ConfigureManager::sharedInstance().loginUserEmail(), self->window());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<EncryptAccountPwdViewController> guard(sheet);
        sheet->cancelHandler = [self] {
            if (self) self->clearBusy();
        };
        sheet->resultHandler = [self, guard](QString password) {
            // Closed before the next step, because resetPasswordEntered() opens the PIN sheet on
            // the same window.
            if (guard) guard->dismissSheet();
            if (self) self->resetPasswordEntered(std::move(password));
        };
        sheet->open();
        sheet->pwdTextField()->setFocus();
    });
}

void EncMainViewController::resetPasswordEntered(QString password) {
    auto* sheet = presentPINSheet(NewPin, NewPinAgain);
    QPointer<EncMainViewController> self(this);
    QPointer<PINViewController> guard(sheet);
    sheet->cancelHandler = [self] {
        if (self) self->clearBusy();
    };
    // The password waits in this handler until the new PIN is there, since the reset needs both.
    // This is why the sheet is set up here and not through askForPIN().
    sheet->resultHandler = [self, guard, password](Entries entries) mutable {
        if (self)
            self->resetPINEntered(guard, std::move(password), std::move(entries));
        else
            wipeEntries(entries);
        wipeText(password);
    };
}

void EncMainViewController::resetPINEntered(QPointer<PINViewController> sheet, QString password, Entries entries) {
    if (sheet) sheet->dismissSheet();
    loadingVC_->present();
    QString pin = entryAt(entries, NewPinAgain);
    wipeEntries(entries);
    // The public key is fetched before the reset because the reset request seals the password's
    // MD5 to it and leaves the password out while no key is stored.
    syncKeyRequet_ = std::make_shared<service::SyncPublicKeyRequestManager>();
    QPointer<EncMainViewController> self(this);
    syncKeyRequet_->request(
        [self, password, pin](std::optional<nlohmann::json> result, int status, auto error) mutable {
            if (self) self->resetPublicKeyAnswered(result, status, error.has_value(), password, pin);
            wipeText(password);
            wipeText(pin);
        });
}

void EncMainViewController::resetPublicKeyAnswered(const std::optional<nlohmann::json>& result, int status, bool failed,
                                                   QString password, QString pin) {
    // The common way out before the reset is sent. An empty message closes the loading sheet
    // without an alert, as for a reply that is not a JSON object. Capturing `this` is enough, as
    // the lambda is only called inside this method.
    auto end = [this](const QString& message) {
        loadingVC_->dismissSheet();
        clearBusy();
        if (!message.isEmpty()) alert(message);
    };
    if (failed) return end(kTransportFailure);
    if (status != 200) return end(kNetworkProblem);
    if (!isObject(result)) return end({});
    if (const auto code = codeOf(result); code && *code != 0) return end(kServerProblem);
    revertRequest_ = std::make_shared<ZeroRevertRequestManager>();
    std::string newPin = utf8Of(pin);
    // Generated only after the public key request has passed its checks, so a failure there ends
    // the reset before a new key exists.
    auto dictionary = zero_.generateKey(newPin);
    wipe(newPin);
    if (!dictionary) {
        loadingVC_->dismissSheet();
        clearBusy();
        alert(QStringLiteral("本地错误"), QStringLiteral("请联系作者更新客户端"));
        return;
    }
    revertRequest_->key_dict = std::move(*dictionary);
    // The request wipes this password once its body is built. Like key_dict, it must be set before
    // request().
    revertRequest_->pwd = utf8Of(password);
    QPointer<EncMainViewController> self(this);
    revertRequest_->request([self](std::optional<nlohmann::json> answer, int answerStatus, auto error) {
        if (self) self->resetAnswered(answer, answerStatus, error.has_value());
    });
    clearBusy();  // the loading sheet stays until the answer
}

void EncMainViewController::resetAnswered(const std::optional<nlohmann::json>& result, int status, bool failed) {
    loadingVC_->dismissSheet();
    clearBusy();
    if (failed) return (void)alert(kTransportFailure);
    if (status != 200) return (void)alert(kNetworkProblem);
    if (!isObject(result)) return;
    const auto code = codeOf(result);
    // Tested before the general check below, which would otherwise report a wrong account password
    // as a server problem.
    if (code == -5)
        return (void)alert(QStringLiteral("您输入的帐号登录密码有误"),
                           QStringLiteral("如果您忘记了登录密码, 请在登录页面选择忘记密码来重置登录密码"));
    if (code && *code != 0) return (void)alert(kServerProblem);
    zero_.makeKeyAvailable();
    // Must follow makeKeyAvailable(): currentKeyHash() then gives the hash of the new key, which
    // is the one the local store has to be told about.
    if (const auto keyHash = zero_.currentKeyHash()) DBKeeper::setLocalOnlyWithoutKeyHash(*keyHash);
    setupViews();
    alert(QStringLiteral("保险箱重置成功!"),
          QStringLiteral("同时您的线上数据已经清空, 包括收藏内容, 请牢记新的保险箱的PIN!"));
}

void EncMainViewController::fingerprintButtonClicked() {
    // Works without a key too; the text then says the code is empty.
    const auto keyHash = zero_.currentKeyHash();
    const QString text = keyHash ? QStringLiteral("保险箱编码: ") + QString::fromStdString(*keyHash)
                                 : QStringLiteral("保险箱编码: (空)");
    showVaultAlert(this, text, {}, vaultImage(QStringLiteral("safe-box"), 64));
}

void EncMainViewController::helpClicked() {
    auto address = webAddress(ClipUserDefaults::stringForKey("dataSafePage"));
    if (!address) {
        if (const auto settings = service::ServiceConfig::current()) {
            const auto page = settings->pages.find("vault_help");
            if (page != settings->pages.end()) address = webAddress(page->second);
        }
    }
    if (address) workspace_.openURL(*address);
}

}  // namespace tessaly
