// The vault window's flows as the user meets them: the window and its sheets on the test
// display, answers from the loopback fake of the service, the key item in the run's keyring.
#include "VaultWindowFixture.h"

#include "store/history/DBKeeper.h"
#include "tests/support/ClipRows.h"
#include "vault/ui/EncryptAccountPwdViewController.h"

#include <QProcess>
#include <QTemporaryDir>

namespace tessaly::test {
namespace {

// Drives the vault page the way a user would: press a button, answer the PIN sheets with enterPin,
// dismiss the alert, then compare what the page shows with the shared holder zero(), the fake
// service's account and the stored keyring item. The flows are asynchronous, so each step waits
// through pumpUntil, waitIdle or a helper before anything is checked. One test starts this same
// executable again with its order in an environment variable. SecondInstallationTest reads that
// order, unlocks the vault in the child process and leaves its findings in a file for the parent.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new VaultWindowEnvironment);

const QString kCurrentPIN = QStringLiteral("输入当前PIN:");
const QString kNewPIN = QStringLiteral("输入新的PIN:");
const QString kNewPINAgain = QStringLiteral("再次输入新PIN:");

TEST_F(VaultWindowTest, ActivationWithoutAVaultCreatesOneAndKeepsItInTheKeyring) {
    EXPECT_EQ(page_->pinButton()->text(), QStringLiteral("激活数据保险箱"));
    EXPECT_EQ(page_->warningLabel()->text(), QStringLiteral("数据保险箱激活前将无法同步数据!"));
    screenshot("inactive");

    window_->activeEncrypt();  // the user panel's call
    page_->modifyPIN();        // a second press while the first runs starts nothing
    ASSERT_TRUE(enterPin(kNewPIN, QStringLiteral("2468"), "create-step1"));
    // Two presses but one GET: the second press was ignored while the first flow was still
    // running.
    EXPECT_EQ(fake_->requests("GET", "/key/"), 1);
    ASSERT_TRUE(enterPin(kNewPINAgain, QStringLiteral("2468"), "create-step2"));
    ASSERT_TRUE(waitIdle());
    // The page being idle is not taken as proof of a usable key, so the holder is asked until it
    // has both records loaded for the logged-in user.
    ASSERT_TRUE(pumpUntil([] { return zero().state() == ZeroStateReady; }));

    const auto keyHash = zero().currentKeyHash();
    ASSERT_TRUE(keyHash);
    // The service and this machine must name the same key, otherwise other installations would
    // unlock a different vault from the one used here.
    EXPECT_EQ(fake_->account()["key_dict"].value("key_hash", ""), *keyHash);
    EXPECT_EQ(fake_->requests("PUT", "/key/"), 1);
    EXPECT_TRUE(storedItem()) << "the key item is in the keyring";
    EXPECT_EQ(page_->pinButton()->text(), QStringLiteral("修改PIN"));
    EXPECT_EQ(page_->warningLabel()->text(), QStringLiteral("数据保险箱使用中"));
    EXPECT_FALSE(page_->sessionOnlyLabel()->isVisible());
    screenshot("active");

    // The code the user can compare between machines is the key hash itself, so it has to match
    // the holder's value exactly.
    page_->fingerprintButtonClicked();
    auto* code = alertWith(QStringLiteral("保险箱编码: ") + QString::fromStdString(*keyHash));
    ASSERT_NE(code, nullptr);
    screenshot("vault-code");
    close(code);
}

TEST_F(VaultWindowTest, UnlockRefusesAWrongPinAsksAgainAndOpensWithTheRightOne) {
    // The service has a vault while this machine holds no key, which is why modifyPIN asks for the
    // current PIN here and not for a new one.
    const json dictionary = seedServiceVault("1357");

    page_->modifyPIN();
    ASSERT_TRUE(enterPin(kCurrentPIN, QStringLiteral("9999"), "unlock-step0"));
    auto* wrong = alertWith(QStringLiteral("PIN错误"));
    screenshot("unlock-wrong-pin");
    close(wrong);
    // The one-step sheet comes back; cancelling leaves the page idle and the vault inactive.
    auto* again = pinSheetAt(kCurrentPIN);
    ASSERT_NE(again, nullptr);
    again->cancelClicked();
    ASSERT_TRUE(waitIdle());
    // A refused PIN must leave no trace, neither a key in memory nor an item in the keyring that a
    // later start would load.
    EXPECT_FALSE(zero().currentKeyHash());
    EXPECT_FALSE(storedItem());

    // Closing the window with the sheet open cancels it: the page starts again when reopened.
    page_->modifyPIN();
    ASSERT_NE(pinSheetAt(kCurrentPIN), nullptr);
    window_->close();
    EXPECT_TRUE(waitIdle());
    window_->showWindow();

    page_->modifyPIN();
    ASSERT_TRUE(enterPin(kCurrentPIN, QStringLiteral("1357")));
    close(alertWith(QStringLiteral("成功激活保险箱")));
    EXPECT_FALSE(page_->isSetingUp());
    EXPECT_EQ(zero().currentKeyHash(), dictionary.value("key_hash", ""));
    EXPECT_TRUE(storedItem());
    EXPECT_EQ(page_->warningLabel()->text(), QStringLiteral("数据保险箱使用中"));
    // One GET for each of the three modifyPIN presses: the wrong PIN, the closed window and the
    // right PIN. The sheet that came back after the wrong PIN made no request of its own.
    EXPECT_EQ(fake_->requests("GET", "/key/"), 3);
}

TEST_F(VaultWindowTest, PinChangeIsCheckedByTheServiceAndAWrongCurrentPinChangesNothing) {
    seedServiceVault("1111");
    page_->modifyPIN();
    ASSERT_TRUE(enterPin(kCurrentPIN, QStringLiteral("1111")));
    close(alertWith(QStringLiteral("成功激活保险箱")));
    const auto keyHash = zero().currentKeyHash();
    const auto cipherHash = zero().currentCipherHash();
    const auto item = storedItem();
    // All three must hold a value before they serve as the reference: two empty optionals compare
    // equal, so the checks below would pass without any key.
    ASSERT_TRUE(keyHash && cipherHash && item);

    page_->modifyPIN();  // with a key: the PIN change
    ASSERT_TRUE(enterPin(kCurrentPIN, QStringLiteral("0000"), "change-step0"));
    ASSERT_TRUE(enterPin(kNewPIN, QStringLiteral("2222"), "change-step1"));
    ASSERT_TRUE(enterPin(kNewPINAgain, QStringLiteral("2222"), "change-step2"));
    auto* refused = alertWith(QStringLiteral("您输入的当前PIN不正确"));
    screenshot("change-refused");
    close(refused);
    // The new PIN was sealed into a pending pair before the service refused it. The current pair
    // and the keyring item may change only after the service accepts, so both still equal the
    // snapshots.
    EXPECT_EQ(zero().currentCipherHash(), cipherHash);
    EXPECT_EQ(storedItem(), item);
    EXPECT_TRUE(ConfigureManager::sharedInstance().isLogined()) << "a code 401 in the answer is no log-out";

    page_->modifyPIN();
    ASSERT_TRUE(enterPin(kCurrentPIN, QStringLiteral("1111")));
    ASSERT_TRUE(enterPin(kNewPIN, QStringLiteral("2222")));
    ASSERT_TRUE(enterPin(kNewPINAgain, QStringLiteral("2222")));
    close(alertWith(QStringLiteral("修改PIN成功")));
    // A PIN change seals the same vault key again: the key hash stays, so clips already encrypted
    // remain readable, while the cipher hash and the stored item change.
    EXPECT_EQ(zero().currentKeyHash(), keyHash);
    EXPECT_NE(zero().currentCipherHash(), cipherHash);
    // The two fallbacks differ on purpose: if both sides lacked the hash, equal defaults would let
    // the comparison pass.
    EXPECT_EQ(fake_->account()["key_dict"].value("cipher_hash", ""), zero().currentCipherHash().value_or("?"));
    EXPECT_NE(storedItem(), item);

    // The service's copy now opens with the new PIN only.
    ZeroManager other;
    // decryptKey answers false for a PIN that does not open the sealed record, so the old PIN is
    // of no use against the dictionary the service now holds.
    EXPECT_FALSE(other.decryptKey(std::string("1111"), fake_->account()["key_dict"]));
}

TEST_F(VaultWindowTest, ResetNeedsTheAccountPasswordAndDetachesClipsOfTheOldKey) {
    seedServiceVault("1111");
    page_->modifyPIN();
    ASSERT_TRUE(enterPin(kCurrentPIN, QStringLiteral("1111")));
    close(alertWith(QStringLiteral("成功激活保险箱")));
    const std::string oldKey = zero().currentKeyHash().value_or("");
    // Stands for a clip that was sent under the old key. A refused reset must leave its history id
    // alone; a successful one must clear both its history id and key hash but keep the row.
    insertRow({.name = "old", .time = 10, .keyHash = oldKey, .historyId = "h1"});

    // One pass through the reset: warning, account password, then the new PIN twice. An ASSERT
    // that fails in here returns from the lambda only, so the checks after the call still run.
    auto reset = [this](const QString& password) {
        page_->revertKey();
        close(alertWith(QStringLiteral("警告")));
        EncryptAccountPwdViewController* sheet = nullptr;
        // The assignment inside the predicate keeps the sheet that ended the wait; on a timeout
        // the pointer stays null and the next line stops the pass.
        pumpUntil([&] { return (sheet = visible<EncryptAccountPwdViewController>("accountPwdSheet")) != nullptr; });
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->infoLabel()->text(), QStringLiteral("请输入当前帐号(vault@example.com)的*登录*密码:"));
        screenshot("reset-password");
        type(sheet->pwdTextField(), password);
        ASSERT_TRUE(enterPin(kNewPIN, QStringLiteral("5555")));
        ASSERT_TRUE(enterPin(kNewPINAgain, QStringLiteral("5555")));
    };

    // The password is typed first, yet the refusal shows only after both PIN entries. Until then
    // nothing may have been replaced: the old key is still current and the row still carries h1.
    reset(QStringLiteral("wrong"));
    close(alertWith(QStringLiteral("您输入的帐号登录密码有误")));
    EXPECT_EQ(zero().currentKeyHash(), oldKey);
    EXPECT_EQ(rowCount("history_id = 'h1'"), 1);

    reset(QString::fromUtf8(kPassword));
    close(alertWith(QStringLiteral("保险箱重置成功!")));
    const auto newKey = zero().currentKeyHash();
    ASSERT_TRUE(newKey);
    // Unlike a PIN change, a reset makes a new vault key, so the hash itself has to differ.
    EXPECT_NE(*newKey, oldKey);
    EXPECT_EQ(fake_->account()["key_dict"].value("key_hash", ""), *newKey);
    EXPECT_EQ(rowCount("history_id is null and key_hash is null"), 1) << "the old key's clip is local only";
    EXPECT_FALSE(page_->isSetingUp());

    page_->fingerprintButtonClicked();
    close(alertWith(QStringLiteral("保险箱编码: ") + QString::fromStdString(*newKey)));
}

TEST_F(VaultWindowTest, LoggingOutWhileTheWindowIsOpenTurnsThePageInactive) {
    seedServiceVault("1111");
    page_->modifyPIN();
    ASSERT_TRUE(enterPin(kCurrentPIN, QStringLiteral("1111")));
    close(alertWith(QStringLiteral("成功激活保险箱")));
    ASSERT_EQ(page_->pinButton()->text(), QStringLiteral("修改PIN"));

    // Removing the login token is the log-out. The page learns of it by itself, with no button
    // pressed, so the test waits for the button text to turn back.
    ConfigureManager::sharedInstance().setLoginUserToken(std::nullopt);
    EXPECT_TRUE(pumpUntil([this] { return page_->pinButton()->text() == QStringLiteral("激活数据保险箱"); }));
    EXPECT_EQ(page_->warningLabel()->text(), QStringLiteral("数据保险箱激活前将无法同步数据!"));
    page_->fingerprintButtonClicked();
    close(alertWith(QStringLiteral("保险箱编码: (空)")));
}

// Failures end every flow with its alert (or silently where that is the rule) and the page can
// start again at once.
TEST_F(VaultWindowTest, FailuresEndTheFlowAndTheButtonsWorkAgain) {
    // One way for an activation to fail: arrange sets up the failure just before the press, and
    // alert is the text the user must then see.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QString alert;
    };
    const std::vector<Case> cases = {
        {"activation refused by HTTP 500", [this] { fake_->fault("/key/", "status", 500); },
         QStringLiteral("发生错误, 请稍后重试")},
        {"activation answered with code 7",
         [this] {
             // The transfer itself succeeds with HTTP 200 and only the code in the body refuses.
             // The user gets the same alert as for an HTTP error.
             fake_->post("/_fake/faults",
                         {{"route", "/key/"}, {"kind", "answer"}, {"status", 200}, {"body", R"({"code":7})"}});
         },
         QStringLiteral("发生错误, 请稍后重试")},
        {"local-only", [] { service::ServiceConfig::install(std::nullopt); }, QStringLiteral("发生错误, 请稍后重试")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        page_->modifyPIN();
        close(alertWith(c.alert));
        EXPECT_TRUE(waitIdle());
        // Each round starts from the state the last one left, so a key kept after a failure would
        // turn the next press into a PIN change.
        EXPECT_FALSE(zero().currentKeyHash());
    }
    screenshot("offline");

    // A sealed key the holder could not open (malformed) shows nothing and ends the activation.
    service::ServiceConfig::install(runSettings(2000ms));
    // This dictionary is refused as malformed: its cipher_hash is one character instead of 64, and
    // key_hash and both timestamps are missing.
    fake_->post("/_fake/faults", {{"route", "/key/"},
                                  {"kind", "answer"},
                                  {"status", 200},
                                  {"body", R"({"code":0,"cipher":{"cipher":"c2hvcnQ=","cipher_hash":"x"}})"}});
    page_->modifyPIN();
    EXPECT_TRUE(waitIdle());
    pumpFor(200ms);  // time for an alert or a sheet that must not come
    EXPECT_EQ(visible<QMessageBox>("vaultAlert"), nullptr);
    EXPECT_EQ(visible<PINViewController>("pinSheet"), nullptr);

    // Creation whose PUT fails (an HTTP error is a failed transfer; a request that is not sent
    // has no HTTP status): the pending key is never used.
    const std::vector<std::pair<std::function<void()>, QString>> puts = {
        {[this] { fake_->fault("/key/", "status", 503); }, QStringLiteral("发生错误, 请稍后重试")},
        {[] { service::ServiceConfig::install(std::nullopt); }, QStringLiteral("网络问题, 请稍后重试")},
    };
    for (const auto& [arrange, message] : puts) {
        SCOPED_TRACE(message.toStdString());
        // Needed in every round, since the second case removes the settings and the opening GET
        // must succeed for the new-PIN sheet to appear.
        service::ServiceConfig::install(runSettings(2000ms));
        page_->modifyPIN();
        ASSERT_TRUE(enterPin(kNewPIN, QStringLiteral("4321")));
        // The failure is set between the two PIN entries: after the GET that opened the first
        // sheet, before the repeated PIN sends the PUT. Arranged any earlier, it would hit the GET
        // and no sheet would come.
        arrange();
        ASSERT_TRUE(enterPin(kNewPINAgain, QStringLiteral("4321")));
        close(alertWith(message));
        EXPECT_TRUE(waitIdle());
        EXPECT_FALSE(zero().currentKeyHash());
        // The pending pair was made for the PUT, but only an accepted one is promoted and stored,
        // so the keyring stays empty.
        EXPECT_FALSE(storedItem());
    }
    service::ServiceConfig::install(runSettings(2000ms));

    // A PIN change whose answer never comes ends silently.
    page_->modifyPIN();
    ASSERT_TRUE(enterPin(kNewPIN, QStringLiteral("4321")));
    ASSERT_TRUE(enterPin(kNewPINAgain, QStringLiteral("4321")));
    // The flow below is a PIN change only if a key is current; without one modifyPIN would start
    // an activation and ask for other PINs.
    ASSERT_TRUE(pumpUntil([] { return zero().currentKeyHash().has_value(); }, 8s));
    ASSERT_TRUE(waitIdle());
    fake_->fault("/key/", "close");
    page_->modifyPIN();
    ASSERT_TRUE(enterPin(kCurrentPIN, QStringLiteral("4321")));
    ASSERT_TRUE(enterPin(kNewPIN, QStringLiteral("8765")));
    ASSERT_TRUE(enterPin(kNewPINAgain, QStringLiteral("8765")));
    EXPECT_TRUE(waitIdle());
    pumpFor(200ms);  // time for an alert that must not come
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && w->objectName() == "vaultAlert") << "no alert after a failed PIN change";
    // The key from before the failed change is still in force, so the button keeps offering a PIN
    // change.
    EXPECT_EQ(page_->pinButton()->text(), QStringLiteral("修改PIN"));
}

// The configured https address is opened as it stands. The file address is passed over in favour
// of the deployment's vault_help page, or nothing is opened when there is none, so the list holds
// two addresses or one.
TEST_F(VaultWindowTest, HelpOpensTheServicePageOnlyWhenItIsAWebAddress) {
    ClipUserDefaults::setString("dataSafePage", "https://fake.invalid/datasafe");
    page_->helpClicked();
    ClipUserDefaults::setString("dataSafePage", "file:///etc/passwd");
    page_->helpClicked();
    const auto pages = service::ServiceConfig::current()->pages;
    const auto help = pages.find("vault_help");
    std::vector<std::string> expected = {"https://fake.invalid/datasafe"};
    if (help != pages.end()) expected.push_back(help->second);
    EXPECT_EQ(workspace_.openedURLs(), expected);
}

TEST_F(VaultWindowTest, AKeyKeptForThisRunOnlyIsShownOnThePage) {
    EXPECT_FALSE(page_->sessionOnlyLabel()->isVisible());
    // The notification alone must bring up the label on a page that is already open; no key is
    // stored here.
    platform::NotificationCenter::defaultCenter().post(kZeroSessionOnlyNotification);
    EXPECT_TRUE(page_->sessionOnlyLabel()->isVisible());

    auto sessionOnly = platform::makeMemoryKeychain(false);
    EncMainViewController another({zero(), workspace_, *sessionOnly});
    // This page is never shown, so isVisible would be false whatever it decided. isHidden reports
    // the label's own state, set when the page was built over a keychain made with false.
    EXPECT_FALSE(another.sessionOnlyLabel()->isHidden());
    EXPECT_EQ(another.sessionOnlyLabel()->text(), QStringLiteral("未找到系统密钥环, 保险箱密钥只保留到程序退出"));
}

// Another installation of the same account (a process of its own, with its own HOME and device
// token) unlocks the vault with the PIN through its own window, and reads what this one encrypted.
TEST_F(VaultWindowTest, ASecondInstallationUnlocksWithThePinAndReadsWhatTheFirstEncrypted) {
    page_->modifyPIN();
    ASSERT_TRUE(enterPin(kNewPIN, QStringLiteral("8642")));
    ASSERT_TRUE(enterPin(kNewPINAgain, QStringLiteral("8642")));
    ASSERT_TRUE(pumpUntil([] { return zero().currentKeyHash().has_value(); }, 8s));
    const std::string text = "剪贴板里的秘密 secret";
    // Sealed with the key held here, so the child can read it only after it has recovered that
    // same key through the PIN.
    const auto sealed = zero().encryptDataToBase64String(text);
    ASSERT_TRUE(sealed);

    // Holds the child's answer and is deleted with this object, so it has to outlive the reading
    // of the file below.
    QTemporaryDir folder;
    const QString answer = folder.filePath("second.json");
    const json order = {{"token", loginToken()}, {"user_id", userId_}, {"from", deviceToken()},
                        {"pin", "8642"},         {"sealed", *sealed},  {"answer", answer.toStdString()}};
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set in a copy handed to the child; this process's own environment stays unchanged, so its
    // SecondInstallationTest is still skipped.
    environment.insert("TESSALY_VAULT_SECOND_INSTALLATION", QString::fromStdString(order.dump()));
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SecondInstallationTest.*"});
    ASSERT_TRUE(second.waitForStarted(5000));
    // Waiting by pumping keeps this process's event loop running while the child works, which a
    // blocking waitForFinished would not. The wait is bounded at 40 seconds.
    ASSERT_TRUE(pumpUntil([&] { return second.state() == QProcess::NotRunning; }, 40s));
    // A skipped test also exits with 0, so this alone proves little; the answer file checked below
    // shows that the unlock took place.
    EXPECT_EQ(second.exitCode(), 0);

    // With exceptions turned off, a missing or broken answer parses to a discarded value, which is
    // no object and fails the next line instead of throwing.
    const json result = json::parse(readText(answer.toStdString()), nullptr, false);
    ASSERT_TRUE(result.is_object());
    // A different device token shows that the child ran as an installation of its own and did not
    // share this one's settings.
    EXPECT_NE(result.value("device_token", ""), deviceToken());
    EXPECT_EQ(result.value("key_hash", ""), zero().currentKeyHash().value());
    EXPECT_EQ(result.value("text", ""), text);
}

// The second installation's side; it runs only when started by the test above.
class SecondInstallationTest : public VaultWindowTest {
protected:
    // Takes the place of the base fixture's SetUp. Order matters: the keyring and login values
    // come first, because the managers built afterwards read them (ZeroManager loads the logged-in
    // user's key item when constructed), and the window comes last because it works on those
    // managers.
    void SetUp() override {
        const char* order = std::getenv("TESSALY_VAULT_SECOND_INSTALLATION");
        // GTEST_SKIP returns from SetUp and the test body does not run, so an ordinary run of the
        // whole program passes over this suite.
        if (!order) GTEST_SKIP() << "started by ASecondInstallationUnlocksWithThePinAndReadsWhatTheFirstEncrypted";
        order_ = json::parse(order);
        auto settings = runSettings(2000ms);
        ASSERT_TRUE(settings);
        ensureApplication();
        fake_ = std::make_unique<FakeControl>(settings->baseUrl);
        service::ServiceConfig::install(std::move(settings));
        ASSERT_TRUE(fake_->post("/_fake/share_accounts", {{"from", order_.value("from", "")}}).is_object());
        userId_ = order_.value("user_id", "");
        // Another machine: a keyring of its own.
        platform::Keychain::install(platform::makeMemoryKeychain(true));
        platform::Keychain::shared().write("velmora.login", "loginUserToken", toBytes(order_.value("token", "")));
        ClipUserDefaults::setString("loginUserId", userId_);
        ConfigureManager::install(std::make_unique<ConfigureManager>());
        ZeroManager::install(std::make_unique<ZeroManager>());
        makeWindow();
    }
    void TearDown() override {
        userId_.clear();  // the first installation removes the key item
        VaultWindowTest::TearDown();
    }
    json order_;
};

TEST_F(SecondInstallationTest, UnlocksTheVault) {
    // The fresh keyring holds no key item. If a key were already present, the unlock would prove
    // nothing about the PIN.
    ASSERT_FALSE(zero().currentKeyHash());
    page_->modifyPIN();
    ASSERT_TRUE(enterPin(QStringLiteral("输入当前PIN:"), QString::fromStdString(order_.value("pin", ""))));
    close(alertWith(QStringLiteral("成功激活保险箱")));
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the process exits. A failed decryption writes an empty text, which the parent's comparison
    // refuses.
    std::ofstream(order_.value("answer", ""))
        << json{{"device_token", deviceToken()},
                {"key_hash", zero().currentKeyHash().value_or("")},
                {"text", zero().decryptBase64String(order_.value("sealed", "")).value_or("")}}
               .dump();
}

}  // namespace
}  // namespace tessaly::test
