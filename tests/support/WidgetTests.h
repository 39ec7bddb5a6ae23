#pragma once

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QString>

#include <string>

namespace tessaly::platform::testing {

// The process's widget application on the test display (xcb), made once; later calls keep it.
inline void ensureWidgetApplication(const char* programName) {
    if (QCoreApplication::instance()) return;
    static std::string name = programName;
    static int argc = 1;
    static char* argv[] = {name.data(), nullptr};
    qputenv("QT_QPA_PLATFORM", "xcb");
    new QApplication(argc, argv);
}

// Where tests leave the screenshots people look at: <build>/test-screens, made when missing.
inline QString testScreenFolder() {
    const QString folder = qEnvironmentVariable("TESSALY_BUILD_DIR", ".") + "/test-screens";
    QDir().mkpath(folder);
    return folder;
}

}  // namespace tessaly::platform::testing
