/*
 * Keeps the process-wide hooks through which the account panels reach the upper layers, and builds
 * the panel that fits the login state.
 */
#include "service/ui/AccountPanels.h"

#include "service/ui/UserInfoViewController.h"
#include "service/ui/UserloginViewController.h"

#include <QPointer>

namespace tessaly {

AccountPanelHooks& accountPanelHooks() {
    static AccountPanelHooks hooks;
    return hooks;
}

void installAccountPanels(AccountPanelShell shell) {
    // Fills three of the hooks; showEncryptWindow and activeEncrypt are not part of the shell's
    // set and have to be installed separately.
    auto& hooks = accountPanelHooks();
    hooks.buildMenu.install(std::move(shell.buildMenu));
    hooks.showOverlay.install(std::move(shell.showOverlay));
    hooks.hideOverlay.install(std::move(shell.hideOverlay));
}

AccountPanel makeAccountPanel(bool logined, QWidget* parent) {
    if (!logined) return {new UserloginViewController(parent), {}};
    auto* user = new UserInfoViewController(parent);
    // The returned callback may outlive the page, so it holds a guarded pointer and does nothing
    // once the page is deleted.
    QPointer<UserInfoViewController> page(user);
    return {user, [page] {
                if (page) page->activeEncryptPINView();
            }};
}

}  // namespace tessaly
