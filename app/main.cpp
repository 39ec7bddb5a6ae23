#include "app/AppDelegate.h"
#include "app/QuitOnSignal.h"
#include "app/StartUp.h"
#include "app/welcome/WelcomeAddress.h"
#include "store/desktop/CLogger.h"
#include "store/paths/PathHelper.h"

#include <QApplication>

#include <spdlog/spdlog.h>

#include <thread>

int main(int argc, char* argv[]) {
    tessaly::PathHelper::makeDataFolderPrivate();
    tessaly::CLogger::config();
    if (tessaly::prepareWebEngine()) spdlog::warn("running as root: the embedded browser runs without its sandbox");
    QApplication application(argc, argv);
    QApplication::setApplicationName("Tessaly");
    QApplication::setQuitOnLastWindowClosed(false);
    tessaly::quitApplicationOnTerminationSignals();
    const auto delegate = tessaly::startUp();
    // Files an older release left readable, once: off the way to the tray icon (nobody else can
    // reach them below the private data folder meanwhile).
    std::thread olderFiles([] { tessaly::PathHelper::makeOlderFilesPrivateOnce(); });
    const int status = QApplication::exec();
    olderFiles.join();
    return status;
}
