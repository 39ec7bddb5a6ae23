#pragma once

#include <memory>

namespace tessaly {

// The windows of the neighbouring subsystems that the shell opens: the search panel, the
// settings window and its panels, the plug-in and usage windows and the welcome pages, and the
// loopback web endpoint. Each subsystem installs its own at start-up; until then every opener
// does nothing. Called on the GUI thread.
class AppWindows {
public:
    static constexpr int kUserPanel = 1;
    static constexpr int kAboutPanel = 3;

    virtual ~AppWindows() = default;

    virtual void showSearchPanel() {}
    virtual void showSettingsWindow() {}
    virtual void showSettingsPanel(int panel) { (void)panel; }
    // The user panel starts the activation of a vault key.
    virtual void activeEncryptPanel() {}
    virtual void showPluginWindow() {}
    virtual void showTrafficWindow() {}
    virtual void showWelcome(int page) { (void)page; }
    // Starts the loopback web endpoint (share requests of local programs).
    virtual void runLocalServer() {}

    static AppWindows& shared();
    static void install(std::unique_ptr<AppWindows> windows);
};

}  // namespace tessaly
