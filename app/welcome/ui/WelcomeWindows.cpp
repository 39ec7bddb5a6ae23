/*
 * Creates the welcome window when first asked for and passes the page number on to it.
 */
#include "app/welcome/ui/WelcomeWindows.h"

#include "app/welcome/ui/WelcomeWindowController.h"

namespace tessaly {

// A null `others` becomes a plain AppWindows, so the forwarding calls need no check.
WelcomeWindows::WelcomeWindows(std::unique_ptr<AppWindows> others)
    : others_(others ? std::move(others) : std::make_unique<AppWindows>()) {}

WelcomeWindows::~WelcomeWindows() = default;

WelcomeWindowController& WelcomeWindows::window() {
    if (!window_) window_ = new WelcomeWindowController;
    return *window_;
}

void WelcomeWindows::showWelcome(int page) { window().showWelcome(page); }

}  // namespace tessaly
