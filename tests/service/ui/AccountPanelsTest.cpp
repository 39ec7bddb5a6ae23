// The account panels as a user meets them: the real settings window on the test display, keys
// and clicks, the loopback fake of the cloud service and the run's broker.
#include "app/hotkeys/ShortcutManager.h"
#include "app/settings/ui/ProgressOverlay.h"
#include "app/settings/ui/SettingWindowController.h"
#include "capture/privacy/AdvancePrivacyManager.h"
#include "platform/LoginItems.h"
#include "platform/QtMainQueue.h"
#include "platform/memory/MemorySettingsStore.h"
#include "platform/memory/RecordingHotKeyRegistry.h"
#include "service/push/MqttManager.h"
#include "service/ui/AccountForms.h"
#include "service/ui/AccountPanels.h"
#include "service/ui/ResetPwdWindowController.h"
#include "service/ui/UserInfoViewController.h"
#include "service/ui/UserloginViewController.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ClipRows.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WidgetTests.h"
#include "tests/support/X11TestSession.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using platform::testing::pumpFor;
using platform::testing::pumpUntil;
using State = service::MqttManager::State;

void ensureApplication() { platform::testing::ensureWidgetApplication("account-panels-test"); }

void screenshot(const QString& name) { platform::testing::saveScreen("account-" + name, 200ms); }

// The visible message box of that name, once it shows.
QMessageBox* openBox(const QString& name) {
    // Stays null when the wait runs out, because the result of pumpUntil is dropped. Callers
    // therefore check the pointer, or hand it straight to pressButton, which does.
    QMessageBox* found = nullptr;
    pumpUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // The cast gives null for a widget of that name which is no message box, so the wait
            // then goes on. The loop doesn't stop at a match: of two visible boxes with one name,
            // the later in Qt's list is returned.
            if (w->objectName() == name && w->isVisible()) found = qobject_cast<QMessageBox*>(w);
        }
        return found != nullptr;
    });
    return found;
}

// Looks once, without running the event loop. A caller who wants to prove that no box comes must
// pump first, or a box still waiting in the event queue goes unseen.
bool anyBoxShows() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) && w->isVisible()) return true;
    return false;
}

// The index counts in the order of buttons(): in the questions of these panels 0 goes ahead and 1
// cancels. A failed ASSERT leaves only this helper, so the calling test continues after it.
void pressButton(QMessageBox* box, int index) {
    ASSERT_NE(box, nullptr);
    ASSERT_LT(index, box->buttons().size());
    // Closing may also delete the box. The QPointer turns null in that case, so the wait below
    // never reads a destroyed widget; a hidden box and a deleted one both count as closed.
    const QPointer<QWidget> guard(box);
    QTest::mouseClick(box->buttons().at(index), Qt::LeftButton);
    EXPECT_TRUE(pumpUntil([&] { return !guard || !guard->isVisible(); }, 5s)) << "the box closes";
}

// Key presses for every character; those without a key of their own (Chinese) come as text.
void typeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        // keyClick takes a plain character, which suits ASCII such as '@' (0x40). '秘' is U+79D8,
        // above 0x80, so it is sent as the text of an event with an unknown key. The loop goes by
        // UTF-16 units, so a character outside the basic plane would arrive as two events.
        if (c.unicode() < 0x80)
            QTest::keyClick(widget, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

void typeInto(QLineEdit* field, const QString& text) {
    // Typing goes in at the cursor, so text from an earlier attempt would otherwise stay and mix
    // with the new one.
    field->clear();
    typeText(field, text);
}

// Builds the whole settings window anew for each case, on the User item with nobody logged in. The
// cases then drive it with real key and mouse events and look at three places for the result: the
// widgets, the fake service's log and the clip table.
class AccountPanelsTest : public ::testing::Test {
protected:
    // A skip or a failed ASSERT returns from here at once and the test body doesn't run, but
    // googletest still calls TearDown. TearDown therefore has to cope with members that were never
    // filled, window_ included.
    void SetUp() override {
        if (!platform::testing::hasDisplay()) GTEST_SKIP() << "no X display";
        auto settings = test::runSettings();
        if (!settings) GTEST_SKIP() << "no service fake in this run (TESSALY_TEST_SERVICE_JSON)";
        ensureApplication();
        platform::MainQueue::install(std::make_unique<platform::QtMainQueue>());
        // Reads baseUrl before the settings are moved into ServiceConfig below; the two steps
        // can't change places.
        fake_ = std::make_unique<test::FakeControl>(settings->baseUrl);
        ASSERT_TRUE(fake_->reset()) << "the service fake did not forget what the test before left";
        service::ServiceConfig::install(std::move(settings));
        // A login kept from an earlier case would open the window on the user page, and the check
        // for the log-in form at the end of SetUp would fail. The stored token, id and address go
        // before the new ConfigureManager is made, so it starts with none of them.
        platform::Keychain::shared().remove("velmora.login", "loginUserToken");
        ClipUserDefaults::removeObjectForKey("loginUserId");
        ClipUserDefaults::removeObjectForKey("loginUserEmail");
        ConfigureManager::install(std::make_unique<ConfigureManager>());
        ZeroManager::install(std::make_unique<ZeroManager>());
        test::clearHistory();

        // The three hooks the account code calls back into: the first only counts, so a case can
        // tell that the status menu was to be rebuilt, and the other two show and hide the
        // progress overlay on the window they are given.
        installAccountPanels(
            {[this] { ++menuBuilds_; },
             [](QWidget* window, const QString& text) { ProgressOverlay::on(window)->showWithText(text); },
             [](QWidget* window) { ProgressOverlay::on(window)->hideNow(); }});
        // Translates between the two sides: the settings window asks for a UserPanel, the account
        // code makes an AccountPanel. It has to be installed before showPanel(kUserPanel) below
        // asks for that page.
        SettingWindowController::installUserPanelFactory([](bool logined, QWidget* parent) {
            AccountPanel panel = makeAccountPanel(logined, parent);
            return UserPanel{panel.view, std::move(panel.activeEncryptPINView)};
        });
        // The context of the window dereferences shortcuts_ and loginItems_, so both optionals
        // must hold a value before the window is made. The Actions are left empty, so no shortcut
        // does any work here.
        shortcuts_.emplace(hotKeySettings_, registry_, shortcutQueue_, ShortcutManager::Actions{});
        shortcuts_->start();
        loginItems_.emplace(autostart_.path());
        window_ = std::make_unique<SettingWindowController>(
            SettingsContext{*shortcuts_, *loginItems_, "/opt/tessaly/bin/tessaly", privacy_,
                            [] { return ConfigureManager::sharedInstance().isLogined(); }, [] {}, [] {}, [](int) {}});
        window_->showWindow();
        ASSERT_TRUE(pumpUntil([this] { return window_->isVisible(); }));
        window_->activateWindow();
        // Tab, Shift+Tab and focusWidget() depend on the active window. Stopping here gives one
        // clear failure instead of puzzling focus failures later in the cases.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get())) << "keys and focus need the active window";
        window_->showPanel(kUserPanel);
        ASSERT_NE(form(), nullptr) << "logged out, the User item shows the log-in form";
        // form() is asked again on each round, since the page can change while events run.
        ASSERT_TRUE(pumpUntil([this] { return form() && form()->loginButton()->isVisible(); }, 5s));
    }

    void TearDown() override {
        // A case that stopped at a failed ASSERT can leave a question or alert open. These are
        // closed before the window that is their parent goes.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w != window_.get() && w->isVisible()) w->close();
        }
        // The window goes first, while the shortcut manager, login items and privacy manager it
        // was built with still exist. The short pump afterwards lets events left by its
        // destruction run.
        window_.reset();
        pumpFor(50ms);
        // Leaves no service configured between cases; the next SetUp installs the run's settings
        // again.
        service::ServiceConfig::install(std::nullopt);
    }

    // Null whenever another page is showing, which is how the cases tell the two states apart:
    // form() set means logged out, userPage() set means logged in.
    UserloginViewController* form() const {
        return qobject_cast<UserloginViewController*>(window_->currentViewController());
    }
    UserInfoViewController* userPage() const {
        return qobject_cast<UserInfoViewController*>(window_->currentViewController());
    }

    // Chooses the mode in the pop-up, types the address and password, presses the button.
    void submit(int mode, const QString& address, const QString& password) {
        // The modes are 0 for log-in, 1 for registration and 2 for finding the password. Nothing
        // is awaited after the click: the caller waits for the box or page it expects.
        UserloginViewController* panel = form();
        ASSERT_NE(panel, nullptr);
        panel->selectPopUpButton()->setCurrentIndex(mode);
        typeInto(panel->nameField(), address);
        // Mode 2 disables the password field, so the password argument is ignored there and
        // callers may pass an empty one.
        if (panel->pwdField()->isEnabled()) typeInto(panel->pwdField(), password);
        QTest::mouseClick(panel->loginButton(), Qt::LeftButton);
    }

    int requestsTo(const std::string& path) {
        int count = 0;
        // Compares the whole path, so a longer path with the same beginning isn't counted. An
        // entry without a path is read as an empty string.
        for (const auto& entry : fake_->log())
            if (entry.value("path", std::string()) == path) ++count;
        return count;
    }

    std::string mailedCode(const std::string& email) {
        const auto mailed = fake_->get("/_fake/mailed_code", "&email=" + email);
        // Gives an empty string when the fake has no code for the address. Callers check for four
        // characters before they index or convert the result.
        return mailed.is_object() ? mailed.value("code", std::string()) : std::string();
    }

    std::unique_ptr<test::FakeControl> fake_;
    platform::testing::X11SessionLock lock_;  // keys, focus and sheets on the shared display
    // No case drains this queue, so work the shortcut manager posts to it stays pending and can't
    // disturb the panels.
    platform::ManualMainQueue shortcutQueue_;
    platform::MemorySettingsStore hotKeySettings_;
    platform::RecordingHotKeyRegistry registry_;
    // Optional because it is built only in SetUp, after the checks that may skip the case; the
    // same goes for loginItems_.
    std::optional<ShortcutManager> shortcuts_;
    // Login items are written to a folder of the test's own, not to the autostart folder of the
    // user who runs it.
    TempFolder autostart_;
    std::optional<platform::LoginItems> loginItems_;
    AdvancePrivacyManager privacy_;
    int menuBuilds_ = 0;
    // Declared last and so destroyed first, ahead of the members its context was built from,
    // should TearDown not have reset it already.
    std::unique_ptr<SettingWindowController> window_;
};

// Runs without a display or a service, because it calls the two address helpers directly and in
// the order the form needs: spaces out first, then the check.
TEST(AccountFormsTest, TheAddressLosesItsSpacesAndItsLastLabelHasTwoToFourLetters) {
    const struct {
        const char* typed;
        bool accepted;
    } cases[] = {
        {" ann @ Example.COM ", true}, {"ann@example.info", true},
        {"ann@example.email", false},  {"ann@example.c", false},
        {"ann@example.com\n", false},  {"ann@example.com\nx@y.zz", false},
        {"ann@@example.com", false},   {"a.b_c%d+e-f@sub.example.org", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isEmailAddress(addressWithoutSpaces(QString::fromUtf8(c.typed))), c.accepted) << c.typed;
    }
}

// Log in by typing, the panel turns into the user page and the push channel subscribes on the
// run's broker; log-out wipes every clip, favourites included, and brings the form back.
TEST_F(AccountPanelsTest, LogsInByTypingAndLogsOutWipingEveryClip) {
    const auto account = fake_->createAccount("ann@example.com", "秘密 pass");
    ASSERT_TRUE(account.is_object());
    // The id names the push topic checked below: user 7 would have to subscribe to "user_id_7".
    const std::string userId = std::to_string(account.value("user_id", 0));

    UserloginViewController* panel = form();
    EXPECT_EQ(panel->loginButton()->text(), QStringLiteral("点击登录"));
    QTest::mouseClick(panel->nameField(), Qt::LeftButton);
    // The typed spaces have to be gone by the time the address reaches the service, since the
    // account is known without them. The user page below shows the stripped form.
    typeText(panel->nameField(), QStringLiteral(" ann @example.com "));
    QTest::keyClick(panel->nameField(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), panel->pwdField()) << "Tab goes on to the password";
    typeText(panel->pwdField(), QStringLiteral("秘密 pass"));
    QTest::keyClick(panel->pwdField(), Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), panel->nameField()) << "Shift+Tab comes back";
    EXPECT_EQ(panel->nameField()->selectedText(), panel->nameField()->text()) << "the whole text is selected";
    screenshot("login-mode");

    QTest::mouseClick(panel->loginButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([this] { return userPage() != nullptr; })) << "the User item shows the user page";
    EXPECT_TRUE(ConfigureManager::sharedInstance().isLogined());
    EXPECT_EQ(userPage()->userName->text(), QStringLiteral("当前用户：ann@example.com"));
    auto& channel = service::MqttManager::sharedInstance();
    // Waits for the state and the topic together, because being connected doesn't yet mean that
    // this user's topic is subscribed.
    EXPECT_TRUE(pumpUntil([&] {
        return channel.state() == State::Connected && channel.subscribedTopic() == "user_id_" + userId;
    })) << "the push channel subscribes to the user's topic";
    EXPECT_GE(menuBuilds_, 1) << "the status menu is rebuilt";
    screenshot("user-panel");

    // One ordinary clip and one favourite, put straight into the table. With only the first, a
    // log-out that spared favourites would go unnoticed.
    test::insertRow({.name = "history clip", .time = 100});
    test::insertRow({.name = "kept clip", .time = 90, .category = kCategoryFavourite, .favourite = 95});
    ASSERT_EQ(test::rowCount(), 2);

    QTest::mouseClick(userPage()->LogoutButton, Qt::LeftButton);
    QMessageBox* question = openBox(QStringLiteral("logoutConfirm"));
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), QStringLiteral("确认退出登录?"));
    EXPECT_EQ(question->buttons().first()->text(), QStringLiteral("退出登录"));
    screenshot("logout-question");
    pressButton(question, 1);  // 取消
    // Cancelling must change nothing, neither the login nor the clips. Without this check a
    // log-out that ignored the answer would pass the rest of the case.
    EXPECT_TRUE(ConfigureManager::sharedInstance().isLogined());
    EXPECT_EQ(test::rowCount(), 2);

    QTest::mouseClick(userPage()->LogoutButton, Qt::LeftButton);
    pressButton(openBox(QStringLiteral("logoutConfirm")), 0);
    ASSERT_TRUE(pumpUntil([this] { return form() != nullptr; })) << "the log-in form comes back";
    EXPECT_FALSE(ConfigureManager::sharedInstance().isLogined());
    EXPECT_EQ(test::rowCount(), 0) << "favourites are wiped as well";
    // The panel is back before the connection has necessarily ended, so the state is awaited and
    // not read once.
    EXPECT_TRUE(pumpUntil([&] { return channel.state() == State::Disconnected; }));
    EXPECT_EQ(form()->loginButton()->text(), QStringLiteral("点击登录")) << "a new form starts in mode 0";
}

// Walks through the three modes on one and the same form, so it also shows that switching back and
// forth leaves no box, no request and no disabled button behind.
TEST_F(AccountPanelsTest, EachModeNamesItsButtonAndAnEmptyFieldSendsNothing) {
    UserloginViewController* panel = form();
    const struct {
        int mode;
        const char* title;
        bool password;
    } modes[] = {{0, "点击登录", true}, {1, "点击注册", true}, {2, "找回密码", false}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.title);
        panel->selectPopUpButton()->setCurrentIndex(m.mode);
        EXPECT_TRUE(pumpUntil([&] { return panel->loginButton()->text() == QString::fromUtf8(m.title); }));
        // Repeats the condition just awaited, so that a failure prints both texts and not merely a
        // false.
        EXPECT_EQ(panel->loginButton()->text(), QString::fromUtf8(m.title));
        EXPECT_EQ(panel->pwdField()->isEnabled(), m.password);
        EXPECT_EQ(panel->pwdField()->isVisible(), m.password);
        if (!m.password) {
            // The window's own focus: the application's is empty while another window is active.
            EXPECT_EQ(panel->window()->focusWidget(), panel->nameField()) << "the address takes the focus";
        }
        screenshot(QStringLiteral("mode-%1").arg(m.mode));

        // Both fields are emptied first, so the first click meets no address at all; the address
        // is then typed alone, so the second click meets only an empty password.
        panel->pwdField()->clear();
        panel->nameField()->clear();
        QTest::mouseClick(panel->loginButton(), Qt::LeftButton);
        pumpFor(100ms);  // time for a box or a request that must not come
        EXPECT_FALSE(anyBoxShows()) << "an empty address does nothing";
        typeInto(panel->nameField(), QStringLiteral("ann@example.com"));
        QTest::mouseClick(panel->loginButton(), Qt::LeftButton);
        if (m.password) {
            pumpFor(200ms);
            EXPECT_FALSE(anyBoxShows()) << "an empty password does nothing";
        } else {
            QMessageBox* question = openBox(QStringLiteral("findPwdConfirm"));
            ASSERT_NE(question, nullptr) << "finding the password needs none";
            EXPECT_EQ(question->text(), QStringLiteral("确认邮箱：ann@example.com"));
            screenshot("find-password-question");
            // Cancelling is what keeps the request count at zero for this mode: going ahead would
            // ask the service for a reset.
            pressButton(question, 1);  // 取消
        }
    }
    pumpFor(200ms);  // time for a request that must not come
    // Counts can't be negative, so a sum of zero proves that none of the three paths was asked.
    EXPECT_EQ(requestsTo("/public_key/") + requestsTo("/login_v2/") + requestsTo("/user/resetPwd/request/"), 0);
    EXPECT_TRUE(panel->loginButton()->isEnabled());
}

// Every refusal and failure ends in its alert on the settings window, the button works again
// and nobody is logged in; without a service (local-only) each flow says the network failed.
TEST_F(AccountPanelsTest, RefusalsAndFailuresEndInTheirAlerts) {
    ASSERT_TRUE(fake_->createAccount("ann@example.com", "right").is_object());
    const QString network = QStringLiteral("请求失败, 网络或服务器错误, 请稍后重试");
    const QString resetDown = QStringLiteral("网络或服务器错误、请稍后再试");
    const QString noService = QStringLiteral("此安装没有设置云服务");
    const QString noServiceDetail =
        QStringLiteral("登录、注册和找回密码需要云服务的部署设置（service.json）。剪贴板历史照常保存在本机。");
    // Each row is one submission and the alert it must end in. The rows run in order on the same
    // window and the same fake, so a row must not leave a box open or a fault waiting for the next
    // one.
    const struct {
        const char* name;
        int mode;
        const char* address;
        const char* password;
        // Runs just before the submission and sets up the fault. It is empty in rows where the
        // service's normal answer is already the refusal, hence the check before the call.
        std::function<void(test::FakeControl&)> prepare;
        bool localOnly;
        QString text;
        QString informative;
    } cases[] = {
        {"bad-address", 0, "ann@example.email", "right", {}, false, "邮箱格式存在问题，请输入正确的邮箱", ""},
        {"wrong-password",
         0,
         " ann@ example.com",
         "wrong",
         {},
         false,
         "用户名或密码错误",
         "确认下面邮箱？\nann@example.com"},
        {"server-message", 0, "ann@example.com", "right",
         [](test::FakeControl& f) { f.fault("/login_v2/", "answer", 200, 1, R"({"code":3,"msg":"账户已停用"})"); },
         false, "账户已停用", "服务器信息"},
        {"unknown-code", 0, "ann@example.com", "right",
         [](test::FakeControl& f) { f.fault("/login_v2/", "answer", 200, 1, R"({"code":3})"); }, false, "未知错误",
         "请尝试升级客户端"},
        {"not-json", 0, "ann@example.com", "right", [](test::FakeControl& f) { f.fault("/login_v2/", "non_json"); },
         false, network, ""},
        {"no-public-key", 0, "ann@example.com", "right",
         [](test::FakeControl& f) {
             // A key kept from an earlier row would let the login go on without asking for one.
             // With it removed, the answer that has code 0 but no key decides the outcome.
             ClipUserDefaults::removeObjectForKey("server_public_key");
             f.fault("/public_key/", "answer", 200, 1, R"({"code":0})");
         },
         false, network, ""},
        {"login-401", 0, "ann@example.com", "right", [](test::FakeControl& f) { f.fault("/login_v2/", "status", 401); },
         false, network, ""},
        {"key-server-down", 0, "ann@example.com", "right",
         [](test::FakeControl& f) { f.fault("/public_key/", "status", 503); }, false, network, ""},
        {"already-registered",
         1,
         "ann@example.com",
         "new",
         {},
         false,
         "邮箱：ann@example.com已注册，请更换其他邮箱",
         ""},
        {"no-such-account", 2, "nobody@example.com", "", {}, false, "nobody@example.com不存在此账户或超期被清理", ""},
        {"reset-server-down", 2, "ann@example.com", "",
         [](test::FakeControl& f) { f.fault("/user/resetPwd/request/", "status", 500); }, false, resetDown, ""},
        // Without a service no request leaves the machine: the alert says so, not "network".
        {"local-only-login", 0, "ann@example.com", "right", {}, true, noService, noServiceDetail},
        {"local-only-register", 1, "bob@example.com", "new", {}, true, noService, noServiceDetail},
        {"local-only-reset", 2, "ann@example.com", "", {}, true, noService, noServiceDetail},
    };
    const auto run = test::runSettings();
    bool confirmShot = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.prepare) c.prepare(*fake_);
        // Set for each row, since a local-only row takes the service away and the row after it may
        // need it back.
        service::ServiceConfig::install(c.localOnly ? std::nullopt : run);
        submit(c.mode, QString::fromUtf8(c.address), QString::fromUtf8(c.password));
        // Registration and password search ask for confirmation before they send anything. A
        // malformed address or an absent service is refused earlier, so no question comes:
        // "already-registered" passes through registerConfirm, while "local-only-register" goes
        // straight to its alert.
        if (c.mode != 0 && !c.localOnly && c.text != QStringLiteral("邮箱格式存在问题，请输入正确的邮箱")) {
            QMessageBox* question =
                openBox(c.mode == 1 ? QStringLiteral("registerConfirm") : QStringLiteral("findPwdConfirm"));
            ASSERT_NE(question, nullptr);
            // The longer text of the register question doesn't depend on the row, so it is checked
            // and pictured once only.
            if (c.mode == 1 && !confirmShot) {
                EXPECT_EQ(question->informativeText(),
                          QStringLiteral("邮箱将用于您找回密码等其他服务，请您务必谨慎填写。"));
                screenshot("register-question");
                confirmShot = true;
            }
            pressButton(question, 0);
        }
        QMessageBox* alert = openBox(QStringLiteral("accountAlert"));
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), c.text);
        EXPECT_EQ(alert->informativeText(), c.informative);
        EXPECT_EQ(alert->icon(), QMessageBox::Warning);
        // The alert has to block the settings window alone, as its child, and not the whole
        // application.
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        EXPECT_EQ(alert->parentWidget(), window_.get()) << "a sheet on the settings window";
        screenshot(QStringLiteral("alert-%1").arg(QString::fromUtf8(c.name)));
        pressButton(alert, 0);
        // The alert must be dismissed before this wait. The next row types into the same form and
        // clicks the same button, which would do nothing while disabled.
        EXPECT_TRUE(pumpUntil([this] { return form() && form()->loginButton()->isEnabled(); }))
            << "the button works again";
        EXPECT_FALSE(ConfigureManager::sharedInstance().isLogined());
        EXPECT_NE(form(), nullptr);
    }
    service::ServiceConfig::install(run);
}

// The reset sheet refuses a short code, differing and empty passwords in that order, then takes
// the mailed code (typed with spaces) from the service; the new password logs in afterwards.
TEST_F(AccountPanelsTest, TheResetSheetChecksItsInputAndSetsANewPassword) {
    ASSERT_TRUE(fake_->createAccount("ann@example.com", "forgotten").is_object());
    // Goes the user's way to the sheet: asks for a reset in mode 2 and confirms the address. The
    // result is null if no sheet came up in time. Each call is a new request to the service, so a
    // code read before it may be out of date.
    auto openSheet = [this]() -> ResetPwdWindowController* {
        submit(2, QStringLiteral("ann@example.com"), {});
        pressButton(openBox(QStringLiteral("findPwdConfirm")), 0);
        ResetPwdWindowController* sheet = nullptr;
        pumpUntil([&] {
            sheet = form()->resetPwdWindowController();
            return sheet && sheet->isVisible();
        });
        return sheet;
    };
    auto confirmWith = [](ResetPwdWindowController* sheet, const QString& code, const QString& first,
                          const QString& second) {
        // typeInto empties each field first, so the same sheet can be used for one attempt after
        // another.
        typeInto(sheet->captchaTextField, code);
        typeInto(sheet->firstPwdTextField, first);
        typeInto(sheet->secondPwdTextField, second);
        QTest::mouseClick(sheet->confirmButton, Qt::LeftButton);
        QMessageBox* alert = openBox(QStringLiteral("resetAlert"));
        // The text is copied while the box exists, because the caller's pressButton may destroy
        // it. Without a box the placeholder makes the comparison fail with a readable message.
        const QString text = alert ? alert->text() : QStringLiteral("(no alert)");
        if (alert) {
            EXPECT_EQ(alert->parentWidget(), sheet) << "the alert is a sheet on the reset window";
            EXPECT_TRUE(alert->informativeText().isEmpty());
        }
        return std::make_pair(alert, text);
    };

    ResetPwdWindowController* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->parentWidget(), window_.get());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->titleLabel->text(), QStringLiteral("验证码已发送至:ann@example.com"));
    // The sheet holds the expiry as seconds since the epoch, and its hint shows it as a local time
    // in hours and minutes, so the expected text is formed the same way.
    const QString expiry = QDateTime::fromSecsSinceEpoch(sheet->expire()).toString(QStringLiteral("HH:mm"));
    EXPECT_EQ(sheet->captchaTextField->placeholderText(), QStringLiteral("输入验证码(%1过期后可重发)").arg(expiry));
    EXPECT_TRUE(sheet->kickAllCheckBox->isChecked()) << "logged out, the box keeps its state";
    screenshot("reset-sheet");

    const std::string code = mailedCode("ann@example.com");
    // std::stoi below throws on an empty string, so a code that never arrived has to stop the case
    // here.
    ASSERT_EQ(code.size(), 4u);
    // Gives another four-digit code for any code from 1000 to 9999: 1234 becomes 1235, and 9999
    // wraps round to 1000.
    const QString wrongCode = QString::number((std::stoi(code) - 1000 + 1) % 9000 + 1000);
    // The rows pin down the order of the checks. "12345" comes with differing passwords, yet the
    // code is named first; "1 2 3" has only three digits once its spaces are gone; two empty
    // passwords are equal, so they pass the comparison and are refused as empty. Only the last row
    // gets as far as the service.
    const struct {
        QString code, first, second, refusal;
    } refused[] = {
        {"12345", "a", "b", "验证码不全"},
        {"1 2 3", "new", "new", "验证码不全"},
        {"1234", "new", "other", "两次密码输入不相同"},
        {"1234", "", "", "密码不能为空"},
        {wrongCode, "new", "new", "验证码错误"},
    };
    bool shot = false;
    for (const auto& r : refused) {
        SCOPED_TRACE(r.code.toStdString() + " " + r.refusal.toStdString());
        auto [alert, text] = confirmWith(sheet, r.code, r.first, r.second);
        EXPECT_EQ(text, r.refusal);
        if (!shot) screenshot("reset-alert");
        shot = true;
        pressButton(alert, 0);
        EXPECT_TRUE(sheet->isVisible()) << "the sheet stays for another try";
    }
    EXPECT_EQ(requestsTo("/user/resetPwd/confirm/"), 1) << "only the well-formed code was sent";

    // Makes the mailed code expire at the service while the sheet stays open. The right code is
    // then refused as expired, which is a different answer from a wrong one.
    fake_->post("/_fake/expire_code", test::json::object());
    {
        auto [alert, text] = confirmWith(sheet, QString::fromStdString(code), "new", "new");
        EXPECT_EQ(text, QStringLiteral("验证码已过期, 请重新请求"));
        pressButton(alert, 0);
    }
    // The refusal left the sheet open, so it has to be cancelled before a new one can be asked
    // for.
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([this] { return form()->resetPwdWindowController() == nullptr; })) << "cancel ends it";

    sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    // The second request mails a new code; the first is of no use after its expiry.
    const std::string fresh = mailedCode("ann@example.com");
    ASSERT_EQ(fresh.size(), 4u);
    // Puts one and then two spaces between the digits: 5678 is typed as "5 6 7  8" and must still
    // count as four digits.
    const QString spaced = QStringLiteral("%1 %2 %3  %4")
                               .arg(QChar(fresh[0]))
                               .arg(QChar(fresh[1]))
                               .arg(QChar(fresh[2]))
                               .arg(QChar(fresh[3]));
    {
        auto [alert, text] = confirmWith(sheet, spaced, "新密码 2", "新密码 2");
        EXPECT_EQ(text, QStringLiteral("密码已重置, 请使用新密码重新登录"));
        screenshot("reset-done");
        pressButton(alert, 0);
    }
    EXPECT_TRUE(pumpUntil([this] { return form()->resetPwdWindowController() == nullptr; }))
        << "dismissing the alert ends the sheet";
    EXPECT_FALSE(ConfigureManager::sharedInstance().isLogined()) << "the reset logs nobody in";

    // Goes through the real log-in form, which proves that the service stored the password exactly
    // as typed, with its Chinese characters and its space.
    submit(0, QStringLiteral("ann@example.com"), QStringLiteral("新密码 2"));
    EXPECT_TRUE(pumpUntil([this] { return userPage() != nullptr; })) << "the new password logs in";
}

}  // namespace
}  // namespace tessaly
