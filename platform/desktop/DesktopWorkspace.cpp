/*
 * Opens URLs and files through the desktop and tells the program when the machine goes to sleep or
 * wakes. Both kinds of open end in open(), which passes the work to the GUI thread; sleep signals
 * come from the logind watcher and reach the handlers through prepareForSleep(). Where no desktop
 * workspace can be made, the shared slot's factory supplies a recording one.
 */
#include "core/Replaceable.h"
#include "platform/desktop/GuiThread.h"
#include "platform/desktop/Workspace.h"
#include "platform/desktop/dbus/LogindSleepWatcher.h"
#include "platform/memory/RecordingWorkspace.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include <spdlog/spdlog.h>

namespace tessaly::platform {

namespace {

class DesktopWorkspace final : public Workspace {
public:
    explicit DesktopWorkspace(SleepSignalBus bus)
        : watcher_(bus == SleepSignalBus::System ? QDBusConnection::systemBus() : QDBusConnection::sessionBus(),
                   [this](bool start) { prepareForSleep(start); }) {
        if (!watcher_.isListening()) spdlog::warn("Workspace: logind is not reachable; sleep and wake go unnoticed");
    }

    void openURL(const std::string& text) override {
        const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
        // A text such as "notes.txt" has no scheme and counts as relative, so it is refused; local
        // paths go through openFile().
        if (!url.isValid() || url.isRelative()) {
            spdlog::warn("Workspace: refused to open a text that is not an absolute URL");
            return;
        }
        open(url);
    }

    void openFile(const std::filesystem::path& file) override {
        // A relative path is resolved against the working directory at the time of the call, not
        // when the GUI thread gets to it.
        open(QUrl::fromLocalFile(QString::fromStdString(std::filesystem::absolute(file).string())));
    }

    void setSleepHandler(Handler handler) override {
        std::lock_guard lock(mutex_);
        sleepHandler_ = std::move(handler);
    }

    void setWakeHandler(Handler handler) override {
        std::lock_guard lock(mutex_);
        wakeHandler_ = std::move(handler);
    }

private:
    void open(const QUrl& url) {
        // The URL is captured by value because the block may run after this call has returned. A
        // failed open is only logged; the caller is not told.
        runOnGuiThread(&watcher_, [url] {
            if (!QDesktopServices::openUrl(url))
                spdlog::warn("Workspace: no application opened a {} URL", url.scheme().toStdString());
        });
    }

    void prepareForSleep(bool start) {
        Handler handler;
        {
            // Copied under the lock and called after its release, so a handler may set a new
            // handler without deadlock.
            std::lock_guard lock(mutex_);
            handler = start ? sleepHandler_ : wakeHandler_;
        }
        if (handler) handler();
    }

    std::mutex mutex_;
    Handler sleepHandler_;
    Handler wakeHandler_;
    // Declared last, so the mutex and the handlers exist before a signal can arrive and are
    // destroyed after the watcher.
    LogindSleepWatcher watcher_;  // lives on the GUI thread; also the context of queued opens
};

Replaceable<Workspace>& sharedSlot() {
    static Replaceable<Workspace> slot([]() -> std::unique_ptr<Workspace> {
        if (auto desktop = makeDesktopWorkspace()) return desktop;
        spdlog::warn("Workspace: no running GUI application; opening and sleep are recorded only");
        return std::make_unique<RecordingWorkspace>();
    });
    return slot;
}

}  // namespace

// Answers null away from the GUI thread, so callers must check the result, as sharedSlot() does.
std::unique_ptr<Workspace> makeDesktopWorkspace(SleepSignalBus bus) {
    if (!isGuiApplicationThread()) {
        spdlog::error("Workspace: the desktop workspace must be created on the GUI thread of a QGuiApplication");
        return nullptr;
    }
    return std::make_unique<DesktopWorkspace>(bus);
}

Workspace& Workspace::shared() { return sharedSlot().get(); }
void Workspace::install(std::unique_ptr<Workspace> workspace) { sharedSlot().install(std::move(workspace)); }

}  // namespace tessaly::platform
