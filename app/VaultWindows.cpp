/*
 * Wraps a set of window openers so that activeEncryptPanel depends on the login state: with a user
 * logged in it goes to the vault's EncryptWindowController, otherwise to the wrapped openers, like
 * the calls that are simply passed on.
 */
#include "app/VaultWindows.h"

#include "store/settings/ConfigureManager.h"
#include "vault/ui/EncryptWindowController.h"

namespace tessaly {
namespace {

class VaultWindows : public AppWindows {
public:
    // A null `others` is replaced by a plain AppWindows, so the forwarding calls need no null
    // check.
    explicit VaultWindows(std::unique_ptr<AppWindows> others)
        : others_(others ? std::move(others) : std::make_unique<AppWindows>()) {}

    void activeEncryptPanel() override {
        // Read at each call, so a log-in or log-out counts at once.
        if (ConfigureManager::sharedInstance().isLogined())
            EncryptWindowController::sharedInstance().activeEncrypt();
        else
            others_->activeEncryptPanel();
    }

    void showSearchPanel() override { others_->showSearchPanel(); }
    void showSettingsWindow() override { others_->showSettingsWindow(); }
    void showSettingsPanel(int panel) override { others_->showSettingsPanel(panel); }
    void showPluginWindow() override { others_->showPluginWindow(); }
    void showTrafficWindow() override { others_->showTrafficWindow(); }
    void showWelcome(int page) override { others_->showWelcome(page); }
    void runLocalServer() override { others_->runLocalServer(); }

private:
    std::unique_ptr<AppWindows> others_;
};

}  // namespace

std::unique_ptr<AppWindows> withVaultWindow(std::unique_ptr<AppWindows> others) {
    return std::make_unique<VaultWindows>(std::move(others));
}

}  // namespace tessaly
