#pragma once

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <utility>

namespace tessaly::platform {

// True on the thread of the running Qt application (false when none runs).
inline bool isGuiThread() {
    const auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// True on the GUI thread of a running QGuiApplication: where clipboard and desktop objects are made.
inline bool isGuiApplicationThread() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && isGuiThread();
}

// Runs the function at once when called on the context's thread, otherwise queues it there.
// A queued function is dropped when the context is destroyed first.
template <class Function>
void runOnGuiThread(QObject* context, Function&& function) {
    if (QThread::currentThread() == context->thread()) {
        std::forward<Function>(function)();
    } else {
        QMetaObject::invokeMethod(context, std::forward<Function>(function), Qt::QueuedConnection);
    }
}

}  // namespace tessaly::platform
