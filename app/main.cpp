#include "app/AppDelegate.h"
#include "app/QtTranslations.h"
#include "app/QuitOnSignal.h"
#include "app/SingleInstance.h"
#include "app/StartUp.h"
#include "app/welcome/WelcomeAddress.h"
#include "platform/desktop/UserNotifier.h"
#include "store/desktop/CLogger.h"
#include "store/paths/PathHelper.h"

#include <QApplication>

#include <spdlog/spdlog.h>

#include <cstdio>
#include <thread>

namespace {

constexpr char kAlreadyRunningTitle[] = "Tessaly 已在运行";
constexpr char kAlreadyRunningText[] = "它的图标在系统托盘中，点击图标打开剪贴板历史。";

// A second launch hands the word to the running program (it tells the user through its notifier)
// and ends.
int endSecondLaunch() {
    spdlog::info("Start-up: Tessaly is already running for this user; this launch ends");
    std::fprintf(stderr, "%s。\n", kAlreadyRunningTitle);
    if (!tessaly::RunningInstanceDoor::knock(tessaly::instanceSocketPath()))
        spdlog::info("Start-up: the running instance did not take the knock");
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    tessaly::PathHelper::makeDataFolderPrivate();
    tessaly::CLogger::config();
    const auto instance = tessaly::InstanceLock::acquire(tessaly::instanceLockPath());
    if (!instance) return endSecondLaunch();
    if (tessaly::prepareWebEngine()) spdlog::warn("running as root: the embedded browser runs without its sandbox");
    QApplication application(argc, argv);
    QApplication::setApplicationName("Tessaly");
    QGuiApplication::setDesktopFileName(QStringLiteral("tessaly"));
    QApplication::setQuitOnLastWindowClosed(false);
    const auto qtTexts = tessaly::installQtTranslations();
    tessaly::quitApplicationOnTerminationSignals();
    const auto delegate = tessaly::startUp();
    tessaly::RunningInstanceDoor door(tessaly::instanceSocketPath(), [] {
        spdlog::info("Start-up: a second launch was turned away");
        tessaly::platform::UserNotifier::shared().notify({kAlreadyRunningTitle, kAlreadyRunningText, {}});
    });
    door.open();
    // Files an older release left readable, once: off the way to the tray icon (nobody else can
    // reach them below the private data folder meanwhile).
    std::thread olderFiles([] { tessaly::PathHelper::makeOlderFilesPrivateOnce(); });
    const int status = QApplication::exec();
    olderFiles.join();
    return status;
}
