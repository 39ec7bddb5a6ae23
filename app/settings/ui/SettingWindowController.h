#pragma once

#include "app/settings/SettingsContext.h"
#include "platform/NotificationCenter.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace tessaly {

class SettingSideBar;

// The account panel the settings window shows as its User panel. The account subsystem
// installs the factory; `activeEncryptPINView` is set only by the panel of a logged-in user.
struct UserPanel {
    QWidget* view = nullptr;
    std::function<void()> activeEncryptPINView;
};
using UserPanelFactory = std::function<UserPanel(bool logined, QWidget* parent)>;

// The settings window: a side bar of the four panels (General, User, Privacy, About) and the
// panel shown beside it, made afresh at every selection (the old one deleted later). The window
// is the parent of every sheet, alert and overlay of its panels and of the account sheets.
// After a log-in or log-out the panel shown is rebuilt and the status menu rebuilt (queued).
class SettingWindowController : public QWidget {
    Q_OBJECT

public:
    explicit SettingWindowController(SettingsContext context, QWidget* parent = nullptr);
    ~SettingWindowController() override;

    // Until an account subsystem installs its own, the User panel is an empty page.
    static void installUserPanelFactory(UserPanelFactory factory);

    // Shows the window in front; from another thread the work moves to the main queue.
    void showWindow();
    // Selects the panel's button and shows that panel.
    void showPanel(int index);
    // The logged-in user panel starts the activation of a vault key; otherwise nothing.
    void activeEncryptPanel();
    void changeViewControllerAtIndex(int index);
    void reloadController();

    QWidget* currentViewController() const { return current_; }
    QWidget* panelView() const { return panelView_; }
    SettingSideBar* sideBar() const { return sideBar_; }
    SettingsContext& context() { return context_; }

private:
    QWidget* makePanel(int index);

    SettingsContext context_;
    SettingSideBar* sideBar_ = nullptr;
    QWidget* panelView_ = nullptr;
    QPointer<QWidget> current_;
    std::function<void()> activeEncrypt_;
    std::vector<platform::NotificationCenter::Token> observers_;
};

}  // namespace tessaly
