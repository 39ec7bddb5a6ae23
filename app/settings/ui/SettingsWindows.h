#pragma once

#include "app/AppWindows.h"
#include "app/settings/SettingsContext.h"

#include <functional>
#include <memory>

namespace tessaly {

class SettingWindowController;

// The shell's openers of the settings window: showSettingsWindow, showSettingsPanel and
// activeEncryptPanel. The window is made on first use and lives for the process. The other
// openers go to `others` (the windows of the neighbours).
class SettingsWindows : public AppWindows {
public:
    SettingsWindows(std::function<SettingsContext()> makeContext, std::unique_ptr<AppWindows> others);
    ~SettingsWindows() override;

    void showSettingsWindow() override;
    void showSettingsPanel(int panel) override;
    void activeEncryptPanel() override;

    void showSearchPanel() override { others_->showSearchPanel(); }
    void showPluginWindow() override { others_->showPluginWindow(); }
    void showTrafficWindow() override { others_->showTrafficWindow(); }
    void showWelcome(int page) override { others_->showWelcome(page); }
    void runLocalServer() override { others_->runLocalServer(); }

    SettingWindowController& window();

private:
    std::function<SettingsContext()> makeContext_;
    std::unique_ptr<AppWindows> others_;
    SettingWindowController* window_ = nullptr;  // never deleted: Qt must not be torn down at exit
};

}  // namespace tessaly
