/*
 * Opens the settings window for the shell, creating it on the first request through window(),
 * which the three openers here go through.
 */
#include "app/settings/ui/SettingsWindows.h"

#include "app/settings/ui/SettingWindowController.h"

namespace tessaly {

// A null `others` is replaced by a plain AppWindows, so the forwarding openers have an object to
// call.
SettingsWindows::SettingsWindows(std::function<SettingsContext()> makeContext, std::unique_ptr<AppWindows> others)
    : makeContext_(std::move(makeContext)), others_(others ? std::move(others) : std::make_unique<AppWindows>()) {}

SettingsWindows::~SettingsWindows() = default;

SettingWindowController& SettingsWindows::window() {
    if (!window_) window_ = new SettingWindowController(makeContext_());
    return *window_;
}

void SettingsWindows::showSettingsWindow() { window().showWindow(); }

void SettingsWindows::showSettingsPanel(int panel) {
    window().showWindow();
    window().showPanel(panel);
}

void SettingsWindows::activeEncryptPanel() { window().activeEncryptPanel(); }

}  // namespace tessaly
