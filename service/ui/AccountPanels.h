#pragma once

#include "core/Slot.h"

#include <QString>

#include <functional>

class QWidget;

namespace tessaly {

// What the account panels reach in the layers above them, filled at start-up. Each does
// nothing while it is empty.
struct AccountPanelHooks {
    Hook buildMenu;          // rebuilds the status menu
    Hook showEncryptWindow;  // shows the data vault window
    Hook activeEncrypt;      // shows the data vault window and starts activating a vault key
    // The progress overlay over a window's content, with a text; and hiding it at once.
    Slot<std::function<void(QWidget* window, const QString& text)>> showOverlay;
    Slot<std::function<void(QWidget* window)>> hideOverlay;
};
AccountPanelHooks& accountPanelHooks();

// The shell's part of the hooks, given in one go at start-up.
struct AccountPanelShell {
    std::function<void()> buildMenu;
    std::function<void(QWidget* window, const QString& text)> showOverlay;
    std::function<void(QWidget* window)> hideOverlay;
};
void installAccountPanels(AccountPanelShell shell);

// The settings window's User panel: the log-in form while nobody is logged in, else the user
// page, which alone answers `activeEncryptPINView`.
struct AccountPanel {
    QWidget* view = nullptr;
    std::function<void()> activeEncryptPINView;
};
AccountPanel makeAccountPanel(bool logined, QWidget* parent);

}  // namespace tessaly
