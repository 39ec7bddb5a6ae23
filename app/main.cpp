#include "app/QuitOnSignal.h"
#include "app/StartUp.h"
#include "store/desktop/CLogger.h"
#include "store/paths/PathHelper.h"

#include <QGuiApplication>

int main(int argc, char* argv[]) {
    tessaly::PathHelper::makeDataFolderPrivate();
    tessaly::CLogger::config();
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName("Tessaly");
    QGuiApplication::setQuitOnLastWindowClosed(false);
    tessaly::quitApplicationOnTerminationSignals();
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [] { tessaly::shutDown(); });
    tessaly::startUp();
    return QGuiApplication::exec();
}
