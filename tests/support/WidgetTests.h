#pragma once

#include "tests/support/X11TestSession.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QWidget>

#include <chrono>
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

// The screen, or the part of it given, saved as <name>.png in the screenshot folder once the event
// loop has turned for `settle` (past fades and repaints, which signal nothing when drawn).
inline QImage saveScreen(const QString& name, std::chrono::milliseconds settle = std::chrono::milliseconds(0),
                         const QRect& area = {}) {
    if (settle.count() > 0) pumpFor(settle);
    const QPixmap shot = area.isNull() ? QGuiApplication::primaryScreen()->grabWindow(0)
                                       : QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(),
                                                                                      area.width(), area.height());
    const QImage image = shot.toImage();
    image.save(testScreenFolder() + "/" + name + ".png");
    return image;
}

// The widget's own rendering, saved as <name>.png in the screenshot folder.
inline void saveWidget(QWidget& widget, const QString& name) {
    widget.grab().save(testScreenFolder() + "/" + name + ".png");
}

}  // namespace tessaly::platform::testing
