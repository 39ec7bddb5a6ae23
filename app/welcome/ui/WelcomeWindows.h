#pragma once

#include "app/AppWindows.h"

#include <memory>

namespace tessaly {

class WelcomeWindowController;

// The shell's opener of the welcome pages (showWelcome); the window is made on first use and
// lives for the process. The other openers go to `others`.
class WelcomeWindows : public AppWindows {
public:
    explicit WelcomeWindows(std::unique_ptr<AppWindows> others);
    ~WelcomeWindows() override;

    void showWelcome(int page) override;

    void showSearchPanel() override { others_->showSearchPanel(); }
    void showSettingsWindow() override { others_->showSettingsWindow(); }
    void showSettingsPanel(int panel) override { others_->showSettingsPanel(panel); }
    void activeEncryptPanel() override { others_->activeEncryptPanel(); }
    void showPluginWindow() override { others_->showPluginWindow(); }
    void showTrafficWindow() override { others_->showTrafficWindow(); }
    void runLocalServer() override { others_->runLocalServer(); }

    WelcomeWindowController& window();

private:
    std::unique_ptr<AppWindows> others_;
    WelcomeWindowController* window_ = nullptr;  // never deleted: Qt must not be torn down at exit
};

}  // namespace tessaly
