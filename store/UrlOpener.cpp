/*
 * Passes a URL or file to the installed handler, or to QDesktopServices when that handler is
 * empty. Both handlers sit in one process-wide record behind a mutex.
 */
#include "store/UrlOpener.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <mutex>

namespace tessaly {
namespace {

struct Handlers {
    std::mutex mutex;
    UrlOpener::UrlHandler url;
    UrlOpener::FileHandler file;
};

Handlers& handlers() {
    static Handlers instance;
    return instance;
}

}  // namespace

bool UrlOpener::openURL(const std::string& url) {
    UrlHandler handler;
    {
        // The handler is copied under the lock and called after its release, so it may itself call
        // install without deadlocking.
        std::lock_guard lock(handlers().mutex);
        handler = handlers().url;
    }
    if (handler) return handler(url);
    // StrictMode leaves a malformed URL invalid instead of repairing it.
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

bool UrlOpener::openFile(const std::filesystem::path& file) {
    FileHandler handler;
    {
        std::lock_guard lock(handlers().mutex);
        handler = handlers().file;
    }
    if (handler) return handler(file);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

void UrlOpener::install(UrlHandler urlHandler, FileHandler fileHandler) {
    std::lock_guard lock(handlers().mutex);
    handlers().url = std::move(urlHandler);
    handlers().file = std::move(fileHandler);
}

}  // namespace tessaly
