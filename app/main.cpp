#include "app/AppDelegate.h"
#include "app/QuitOnSignal.h"
#include "app/StartUp.h"
#include "store/desktop/CLogger.h"
#include "store/paths/PathHelper.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    tessaly::PathHelper::makeDataFolderPrivate();
    tessaly::CLogger::config();
    QApplication application(argc, argv);
    QApplication::setApplicationName("Tessaly");
    QApplication::setQuitOnLastWindowClosed(false);
    tessaly::quitApplicationOnTerminationSignals();
    const auto delegate = tessaly::startUp();
    return QApplication::exec();
}
