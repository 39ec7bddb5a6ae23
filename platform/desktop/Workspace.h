#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tessaly::platform {

// Opening URLs and files with the user's default applications, and the system's sleep and wake.
class Workspace {
public:
    using Handler = std::function<void()>;

    virtual ~Workspace() = default;

    // Opens an absolute URL with the default handler of its scheme. Any thread; nothing is
    // reported back. A text that is not an absolute URL is refused (logged).
    virtual void openURL(const std::string& url) = 0;
    // Opens a local file with its default application. Any thread.
    virtual void openFile(const std::filesystem::path& file) = 0;

    // Called on the GUI thread just before the system sleeps, and after it woke.
    virtual void setSleepHandler(Handler handler) = 0;
    virtual void setWakeHandler(Handler handler) = 0;

    // The process's workspace: the installed one, else the desktop one (first use on the GUI thread).
    static Workspace& shared();
    static void install(std::unique_ptr<Workspace> workspace);
};

// Where the sleep signal is listened for: logind on the system bus; the session bus only serves
// tests, which play logind there.
enum class SleepSignalBus { System, Session };

// QDesktopServices (never a shell) and logind's PrepareForSleep over D-Bus. Create it on the GUI
// thread of a running QGuiApplication.
std::unique_ptr<Workspace> makeDesktopWorkspace(SleepSignalBus bus = SleepSignalBus::System);

}  // namespace tessaly::platform
