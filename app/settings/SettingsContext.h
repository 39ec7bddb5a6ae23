#pragma once

#include <filesystem>
#include <functional>

namespace tessaly {

class AdvancePrivacyManager;
class ShortcutManager;
namespace platform {
class LoginItems;
}

// What the settings window and its panels work with, given by the program at start-up.
struct SettingsContext {
    ShortcutManager& shortcuts;
    platform::LoginItems& loginItems;
    std::filesystem::path program;  // the executable that start at login names
    AdvancePrivacyManager& privacy;
    std::function<bool()> isLogined;
    std::function<void()> restartClipMonitor;  // the clipboard monitor takes the new interval
    std::function<void()> buildMenu;           // rebuilds the status menu
    std::function<void(int page)> showWelcome;
};

// The panels by index, in side-bar order.
enum SettingsPanel : int { kGeneralPanel = 0, kUserPanel = 1, kPrivacyPanel = 2, kAboutPanel = 3, kPanelCount = 4 };

}  // namespace tessaly
