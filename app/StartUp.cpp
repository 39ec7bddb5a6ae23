#include "app/StartUp.h"

#include "app/AppDelegate.h"
#include "app/AppWindows.h"
#include "app/CloudSyncWiring.h"
#include "app/ServiceClientCalls.h"
#include "app/hotkeys/ShortcutManager.h"
#include "app/settings/ui/ProgressOverlay.h"
#include "app/settings/ui/SettingWindowController.h"
#include "app/settings/ui/SettingsWindows.h"
#include "app/ui/MenuController.h"
#include "app/ui/StatusBarController.h"
#include "app/ui/TrayBalloon.h"
#include "app/welcome/WelcomeAddress.h"
#include "app/welcome/ui/WelcomeWindows.h"
#include "capture/ClipController.h"
#include "capture/HistoryService.h"
#include "capture/PluginTextProcessor.h"
#include "capture/ServiceCalls.h"
#include "capture/SyncCalls.h"
#include "capture/privacy/AdvancePrivacyManager.h"
#include "core/FreedMemory.h"
#include "platform/Keychain.h"
#include "platform/LoginItems.h"
#include "platform/QtMainQueue.h"
#include "platform/desktop/KeySender.h"
#include "platform/desktop/MimeApplications.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/desktop/UserNotifier.h"
#include "platform/desktop/Workspace.h"
#include "platform/desktop/dbus/DBusUserNotifier.h"
#include "plugins/DeriVirServer.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginTextRuntime.h"
#include "plugins/ui/PluginWindowController.h"
#include "search/SearchShellCalls.h"
#include "search/ui/SearchPanelWindows.h"
#include "service/ServiceClient.h"
#include "service/ui/AccountPanels.h"
#include "store/db/DBFetcher.h"
#include "store/desktop/ClipReminderHelper.h"
#include "store/desktop/ReminderKeeper.h"
#include "store/desktop/StorageNotice.h"
#include "store/desktop/UserNotice.h"
#include "store/history/DBKeeper.h"
#include "store/index/IndexManager.h"
#include "store/index/searchWrapper.h"
#include "store/settings/ConfigureManager.h"
#include "sync/ui/TrafficWindowController.h"
#include "vault/StoreSeams.h"
#include "vault/ZeroManager.h"
#include "vault/ui/EncryptWindowController.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTimer>

#include <spdlog/spdlog.h>

namespace tessaly {

namespace {

// What the program brings up and keeps until it ends.
struct Program {
    // Empty until the first call of menuController(), which makes it.
    std::unique_ptr<MenuController> menu;
    // Empty until the showStatusIcon step has run.
    std::unique_ptr<StatusBarController> statusItem;
    // Set by the startClipMonitor step, so that a quit before that step leaves the ClipController
    // alone.
    bool monitorStarted = false;
};

// The neighbours' windows that are part of the program.
class ProgramWindows : public AppWindows {
public:
    void showSearchPanel() override { search::showSearchPanel(); }
    void showPluginWindow() override { PluginWindowController::sharedInstance().showWindow(); }
    void showTrafficWindow() override { sync::TrafficWindowController::sharedInstance().showWindow(); }
    void runLocalServer() override { DeriVirServer::sharedInstance().run(); }
};

Program& program() {
    static auto* instance = new Program;  // never destroyed: Qt must not be torn down among the exit handlers
    return *instance;
}

MenuController& menuController();

SettingsContext settingsContext() {
    static platform::LoginItems loginItems(platform::LoginItems::defaultFolder());
    return SettingsContext{
        .shortcuts = ShortcutManager::sharedInstance(),
        .loginItems = loginItems,
        .program = platform::LoginItems::runningProgram(),
        .privacy = AdvancePrivacyManager::sharedInstance(),
        .isLogined = [] { return ConfigureManager::sharedInstance().isLogined(); },
        .restartClipMonitor = [] { ClipController::sharedInstance().startClipObserver(); },
        .buildMenu = [] { menuController().buildMenu(); },
        .showWelcome = [](int page) { AppWindows::shared().showWelcome(page); },
    };
}

void installSeams() {
    platform::MainQueue::install(std::make_unique<platform::QtMainQueue>());
    // The deployment settings come first: nothing may sign or send before they are read.
    service::prepareServiceClient([] { HistoryService::sharedInstance().process(); });
    // Notices go to the desktop's notification server, else into a balloon of the tray icon.
    platform::UserNotifier::install(platform::makeDBusUserNotifier(QDBusConnection::sessionBus(), trayBalloon([] {
                                                                       auto& statusItem = program().statusItem;
                                                                       return statusItem ? &statusItem->trayItem()
                                                                                         : nullptr;
                                                                   })));
    UserNotice::install([](const std::string& title, const std::string& text) {
        platform::UserNotifier::shared().notify({title, text, {}});
    });
    // Without a calendar program the program keeps reminders itself.
    ClipReminderHelper::setCalendarCheck([] { return platform::desktopOpensMimeType("text/calendar"); });
    // Whatever stops clips from being stored is told once, from the main queue.
    installStorageNotice();
    platform::Keychain::setSessionOnlyHandler([] {
        platform::MainQueue::shared().async([] {
            platform::UserNotifier::shared().notify(
                {"没有可用的钥匙串服务", "登录信息和数据保险箱的密钥只保存到本次退出为止。", {}});
        });
    });
    platform::Pasteboard::general();  // the system clipboard, made here on the GUI thread
    platform::Workspace::shared();    // likewise the workspace; the clip store opens through it
    fillStoreSeams();
    // The service client's calls come before the cloud sync, which wraps them.
    ServiceCalls::install(std::make_unique<ServiceClientCalls>());
    installPluginTextProcessor(PluginManager::sharedInstance());
    search::SearchShellCalls::install([] { menuController().buildMenu(); }, [] { menuController().actions().push(); });
    wireCloudSync();  // after the service client's calls: it logs an error otherwise
    AppWindows::install(std::make_unique<SettingsWindows>(
        settingsContext, std::make_unique<WelcomeWindows>(std::make_unique<ProgramWindows>())));
    // The account panels fill the settings window's User item.
    installAccountPanels({
        .buildMenu = [] { menuController().buildMenu(); },
        .showOverlay = [](QWidget* window, const QString& text) { ProgressOverlay::on(window)->showWithText(text); },
        .hideOverlay = [](QWidget* window) { ProgressOverlay::on(window)->hideNow(); },
    });
    SettingWindowController::installUserPanelFactory([](bool logined, QWidget* parent) {
        AccountPanel panel = makeAccountPanel(logined, parent);
        return UserPanel{.view = panel.view, .activeEncryptPINView = std::move(panel.activeEncryptPINView)};
    });
    accountPanelHooks().showEncryptWindow.install([] { EncryptWindowController::sharedInstance().showWindow(); });
    accountPanelHooks().activeEncrypt.install([] { EncryptWindowController::sharedInstance().activeEncrypt(); });
}

MenuController& menuController() {
    auto& state = program();
    if (!state.menu) {
        // The monitor is made here, for the menu's actions, but starts only at its own step.
        state.menu = std::make_unique<MenuController>(MenuActions::Collaborators{
            .clips = ClipController::sharedInstance(),
            .service = ServiceCalls::shared(),
            .sync = SyncCalls::shared(),
            .plugins = PluginTextProcessor::shared(),
            .windows = AppWindows::shared(),
            .notifier = platform::UserNotifier::shared(),
            .buildMenu = [] { program().menu->buildMenu(); },
            .quit = [] { QCoreApplication::quit(); },
            .isLogined = nullptr,
            .vaultReady = nullptr,
            .now = nullptr,
        });
    }
    return *state.menu;
}

AppDelegate::Steps programSteps() {
    AppDelegate::Steps steps;
    steps.showStatusIcon = [] { program().statusItem = std::make_unique<StatusBarController>(); };
    steps.openDatabase = [](std::function<void()> opened) {
        DBFetcher::openSharedInstanceInBackground([opened = std::move(opened)] {
            opened();
            searchWrapper::prepareInBackground();  // once the launch is done: the first search finds it read
        });
    };
    steps.indexAllClips = [] { IndexManager::sharedInstance().addIndexArray(DBKeeper::getAllHashArray()); };
    steps.isLogined = [] { return ConfigureManager::sharedInstance().isLogined(); };
    steps.makeStatusItem = [] {
        ZeroManager::sharedInstance();  // the vault key holder; log-outs wipe its key item from now on
        program().statusItem->setMenu(menuController());
    };
    steps.loadPrivacyRule = [] { AdvancePrivacyManager::sharedInstance(); };
    steps.registerHotKeys = [] {
        ShortcutManager::installActions({
            .showMenu = [] { menuController().showMenu(); },
            .showSearchPanel = [] { AppWindows::shared().showSearchPanel(); },
        });
        ShortcutManager::sharedInstance().start();
    };
    steps.startClipMonitor = [] {
        ClipController::sharedInstance().start();
        program().monitorStarted = true;
    };
    steps.buildMenu = [] { menuController().buildMenu(); };
    steps.runLocalServer = [] { AppWindows::shared().runLocalServer(); };
    steps.showWelcome = [](int page) { AppWindows::shared().showWelcome(page); };
    steps.hasWelcomePages = [] { return welcomeBase().has_value(); };
    steps.quickSync = [] {
        // A keyring that was locked at start may answer after the wake.
        DBFetcher::retrySharedOpenInBackground();
        menuController().actions().push();
    };
    steps.stopClipMonitor = [] {
        if (program().monitorStarted) ClipController::sharedInstance().stopClipObserver();
    };
    steps.closeDatabase = [] { DBFetcher::sharedInstance().close(); };
    return steps;
}

}  // namespace

std::shared_ptr<AppDelegate> startUp() {
    returnBigBlocksWhenFreed();
    installSeams();
    ReminderKeeper::sharedInstance().startWatching();
    auto delegate =
        std::make_shared<AppDelegate>(programSteps(), platform::Workspace::shared(), ServiceCalls::shared());
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [delegate] { delegate->applicationWillTerminate(); });
    QTimer::singleShot(0, qApp, [delegate] { delegate->applicationDidFinishLaunching(); });
    return delegate;
}

}  // namespace tessaly
