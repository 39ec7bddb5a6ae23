/*
 * Prepares the data folder, logging and the embedded browser, then creates the application, starts
 * the program and runs the event loop.
 */
#include "app/AppDelegate.h"
#include "app/QuitOnSignal.h"
#include "app/StartUp.h"
#include "app/welcome/WelcomeAddress.h"
#include "store/desktop/CLogger.h"
#include "store/paths/PathHelper.h"

#include <QApplication>

#include <spdlog/spdlog.h>

int main(int argc, char* argv[]) {
    tessaly::PathHelper::makeDataFolderPrivate();
    tessaly::CLogger::config();
    if (tessaly::prepareWebEngine()) spdlog::warn("running as root: the embedded browser runs without its sandbox");
    QApplication application(argc, argv);
    QApplication::setApplicationName("Tessaly");
    QApplication::setQuitOnLastWindowClosed(false);
    tessaly::quitApplicationOnTerminationSignals();
    // Held until main returns, so it outlives the event loop and is destroyed before the
    // application object.
    const auto delegate = tessaly::startUp();
    return QApplication::exec();
}
