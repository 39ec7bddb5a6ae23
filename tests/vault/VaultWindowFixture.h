#pragma once

// The vault window on the test display: a temporary HOME with the clip database, the vault key
// items in the run's real Secret Service (everything else in memory, so parallel tests never
// share a login), the program's Qt main queue, and the run's loopback fake of the service.
#include "core/Notifications.h"
#include "platform/Keychain.h"
#include "platform/QtMainQueue.h"
#include "platform/Settings.h"
#include "platform/memory/RecordingWorkspace.h"
#include "service/ServiceSettings.h"
#include "store/db/DBFetcher.h"
#include "store/settings/ClipUserDefaults.h"
#include "store/settings/ConfigureManager.h"
#include "store/settings/DeviceToken.h"
#include "tests/support/FakeServiceClient.h"
#include "tests/support/StoreSeams.h"
#include "tests/support/StoreTestEnvironment.h"
#include "tests/support/WidgetTests.h"
#include "tests/support/X11TestSession.h"
#include "vault/ZeroManager.h"
#include "vault/ui/ENCLoadingViewController.h"
#include "vault/ui/EncMainViewController.h"
#include "vault/ui/EncryptWindowController.h"
#include "vault/ui/PINViewController.h"

#include <QApplication>
#include <QDir>
#include <QGraphicsEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <unistd.h>

namespace tessaly::test {

using json = nlohmann::json;
using namespace std::chrono_literals;
using platform::testing::pumpFor;
using platform::testing::pumpUntil;

// Vault key items go to the Secret Service of the run; the login token and the rest stay in
// memory.
class VaultItemsInSecretService : public platform::Keychain {
public:
    VaultItemsInSecretService()
        : secretService_(platform::makeSecretServiceKeychain()), memory_(platform::makeMemoryKeychain(true)) {}
    std::optional<Bytes> read(const std::string& service, const std::string& account) override {
        return pick(service).read(service, account);
    }
    bool write(const std::string& service, const std::string& account, const Bytes& secret) override {
        return pick(service).write(service, account, secret);
    }
    bool remove(const std::string& service, const std::string& account) override {
        return pick(service).remove(service, account);
    }
    bool isPersistent() const override { return secretService_->isPersistent(); }

private:
    Keychain& pick(const std::string& service) { return service == kVaultKeychainService ? *secretService_ : *memory_; }
    std::unique_ptr<Keychain> secretService_;
    std::unique_ptr<Keychain> memory_;
};

inline void ensureApplication() {
    if (QCoreApplication::instance()) return;
    platform::testing::ensureWidgetApplication("vault-window-ui-test");
    platform::MainQueue::install(std::make_unique<platform::QtMainQueue>());
}

class VaultWindowEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        home_ = test::installTestPlatform("vault-ui");
        fillStoreSeams();
        ASSERT_TRUE(DBFetcher::sharedInstance().isOpen());
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            platform::Keychain::install(std::make_unique<VaultItemsInSecretService>());
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

private:
    std::filesystem::path home_;
};

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test: nothing on the fake left by a test before, logged in (as a restart finds it) to an account of the fake
// with a user id of its own, no vault key, the vault window on screen.
class VaultWindowTest : public ::testing::Test {
protected:
    // Its windows take the focus on the shared display: not while another test counts on it. A
    // second installation started by a test runs under that test's lock.
    VaultWindowTest() {
        if (!std::getenv("TESSALY_VAULT_SECOND_INSTALLATION")) x11Lock_.emplace();
    }
    std::optional<platform::testing::X11SessionLock> x11Lock_;
    static constexpr const char* kEmail = "vault@example.com";
    static constexpr const char* kPassword = "account-pw";

    void SetUp() override {
        if (!platform::testing::hasDisplay()) GTEST_SKIP() << "no X display";
        auto settings = runSettings(2000ms);
        if (!settings) GTEST_SKIP() << "no service fake in this run (TESSALY_TEST_SERVICE_JSON)";
        ensureApplication();
        fake_ = std::make_unique<FakeControl>(settings->baseUrl);
        ASSERT_TRUE(fake_->reset()) << "the service fake did not forget what the test before left";
        service::ServiceConfig::install(std::move(settings));
        userId_ = std::to_string(700000 + getpid());
        const json account = fake_->post(
            "/_fake/accounts", {{"email", kEmail}, {"password", kPassword}, {"user_id", std::stoll(userId_)}});
        ASSERT_TRUE(account.is_object());
        platform::Keychain::shared().write("velmora.login", "loginUserToken", toBytes(account.value("token", "")));
        ClipUserDefaults::setString("loginUserId", userId_);
        ClipUserDefaults::setString("loginUserEmail", kEmail);
        ConfigureManager::install(std::make_unique<ConfigureManager>());
        platform::Keychain::shared().remove(kVaultKeychainService, vaultAccount());
        ZeroManager::install(std::make_unique<ZeroManager>());
        makeWindow();
    }

    void TearDown() override {
        if (!QCoreApplication::instance()) return;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) w->close();
        window_.reset();
        pumpFor(50ms);
        if (!userId_.empty()) platform::Keychain::shared().remove(kVaultKeychainService, vaultAccount());
        service::ServiceConfig::install(std::nullopt);
    }

    void makeWindow() {
        page_ = new EncMainViewController({ZeroManager::sharedInstance(), workspace_, platform::Keychain::shared()});
        window_ = std::make_unique<EncryptWindowController>(page_);
        window_->showWindow();
        ASSERT_TRUE(pumpUntil(
            [this] { return window_->isVisible() && window_->windowHandle() && window_->windowHandle()->isExposed(); },
            10s));
    }

    std::string vaultAccount() const { return "user_" + userId_ + "_key"; }
    static ZeroManager& zero() { return ZeroManager::sharedInstance(); }

    // The keychain item as the Secret Service keeps it, read by a keychain of its own.
    std::optional<Bytes> storedItem() const {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            return platform::Keychain::shared().read(kVaultKeychainService, vaultAccount());
        return platform::makeSecretServiceKeychain()->read(kVaultKeychainService, vaultAccount());
    }

    template <class T>
    static T* visible(const QString& name) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == name && w->isVisible())
                if (auto* found = qobject_cast<T*>(w)) return found;
        return nullptr;
    }

    // The alert with this message, once it is on screen.
    static QMessageBox* alertWith(const QString& message, std::chrono::milliseconds timeout = 8s) {
        QMessageBox* found = nullptr;
        pumpUntil(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text() == message)
                        found = box;
                return found != nullptr;
            },
            timeout);
        if (!found) {
            std::string shown;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (!w->isVisible()) continue;
                shown += " " + w->objectName().toStdString();
                if (auto* box = qobject_cast<QMessageBox*>(w)) shown += "(" + box->text().toStdString() + ")";
            }
            ADD_FAILURE() << "no alert \"" << message.toStdString() << "\"; on screen:" << shown;
        }
        return found;
    }

    static void close(QMessageBox* box) {
        ASSERT_NE(box, nullptr);
        const QPointer<QWidget> guard(box);
        box->buttons().first()->click();
        EXPECT_TRUE(pumpUntil([&] { return !guard || !guard->isVisible(); }, 5s)) << "the alert closes";
    }

    // The PIN sheet once it shows the title of the step.
    static PINViewController* pinSheetAt(const QString& title) {
        PINViewController* sheet = nullptr;
        pumpUntil(
            [&] {
                sheet = visible<PINViewController>(QStringLiteral("pinSheet"));
                return sheet && sheet->titleLabel()->text() == title && sheet->stepOpacity() > 0.99;
            },
            8s);
        return sheet && sheet->titleLabel()->text() == title ? sheet : nullptr;
    }

    // Types the text and Return; the caller waits for what the entry leads to.
    static void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // Types the PIN at the step with this title (after a screenshot when named); false when the
    // sheet never showed it.
    bool enterPin(const QString& title, const QString& pin, const QString& shot = {}) {
        auto* sheet = pinSheetAt(title);
        if (!sheet) return false;
        if (!shot.isEmpty()) screenshot(shot);
        const int step = sheet->step();
        QPointer<PINViewController> guard(sheet);
        type(sheet->pinField(), pin);
        const bool taken = pumpUntil([&] { return !guard || guard->step() != step; }, 5s);
        EXPECT_TRUE(taken) << "the PIN sheet kept step " << step;
        return taken;
    }

    bool waitIdle() {
        return pumpUntil([this] { return !page_->isSetingUp() && !page_->loadingVC()->isVisible(); }, 8s);
    }

    // A vault made on the service: the key dictionary sealed under the PIN (made by a holder of
    // its own, so this installation has no key yet).
    json seedServiceVault(const std::string& pin) {
        ZeroManager other;
        auto dictionary = other.generateKey(pin);
        EXPECT_TRUE(dictionary);
        fake_->post("/_fake/accounts", {{"email", kEmail},
                                        {"password", kPassword},
                                        {"user_id", std::stoll(userId_)},
                                        {"token", loginToken()},
                                        {"key_dict", *dictionary}});
        return *dictionary;
    }

    static std::string loginToken() { return ConfigureManager::sharedInstance().loginUserToken().value_or(""); }

    // The screen around the vault window and its sheets, into <build>/test-screens/.
    void screenshot(const QString& name) {
        pumpFor(200ms);
        QRect area = window_->frameGeometry();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) area = area.united(w->frameGeometry());
        area.adjust(-10, -10, 10, 10);
        platform::testing::saveScreen("vault-" + name, {}, area);
    }

    std::unique_ptr<FakeControl> fake_;
    std::string userId_;
    platform::RecordingWorkspace workspace_;
    EncMainViewController* page_ = nullptr;
    std::unique_ptr<EncryptWindowController> window_;
};

}  // namespace tessaly::test
