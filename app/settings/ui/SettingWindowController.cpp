#include "app/settings/ui/SettingWindowController.h"

#include "app/settings/ui/AboutViewController.h"
#include "app/settings/ui/GeneralViewController.h"
#include "app/settings/ui/PrivacyViewController.h"
#include "app/settings/ui/SettingSideBar.h"
#include "core/Notifications.h"
#include "platform/Queues.h"
#include "widgets/WindowPlacement.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <mutex>

namespace tessaly {

namespace {

std::mutex& factoryMutex() {
    static std::mutex mutex;
    return mutex;
}

// Callers hold factoryMutex() while they read or replace this value.
UserPanelFactory& userPanelFactory() {
    static UserPanelFactory factory;
    return factory;
}

UserPanel emptyUserPanel(bool, QWidget* parent) {
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("emptyUserPanel"));
    return {view, {}};
}

struct PanelEntry {
    const char* title;
    const char* image;
};
// A row's position becomes its button id and then the index given to makePanel, so the order must
// agree with the panel constants used there.
constexpr PanelEntry kPanels[kPanelCount] = {
    {"常规", "work"}, {"用户", "icon1"}, {"隐私", "tab_privacy"}, {"关于", "about"}};

}  // namespace

// A panel already on show is not rebuilt; the new factory is used the next time the User panel is
// made.
void SettingWindowController::installUserPanelFactory(UserPanelFactory factory) {
    std::lock_guard lock(factoryMutex());
    userPanelFactory() = std::move(factory);
}

SettingWindowController::SettingWindowController(SettingsContext context, QWidget* parent)
    : QWidget(parent, Qt::Window), context_(std::move(context)) {
    setObjectName(QStringLiteral("settingWindow"));
    setWindowTitle(QStringLiteral("偏好设置"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    sideBar_ = new SettingSideBar(this);
    layout->addWidget(sideBar_);
    panelView_ = new QWidget(this);
    panelView_->setObjectName(QStringLiteral("panelView"));
    auto* panelLayout = new QVBoxLayout(panelView_);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panelView_, 1);
    for (const auto& panel : kPanels) {
        const QString name = QString::fromLatin1(panel.image);
        sideBar_->addButton(QString::fromUtf8(panel.title), sideBarImage(name, true), sideBarImage(name, false));
    }
    sideBar_->setSelectionHandler([this](int index) { changeViewControllerAtIndex(index); });
    resize(620, 460);
    showPanel(kGeneralPanel);

    auto& center = platform::NotificationCenter::defaultCenter();
    QPointer<SettingWindowController> self(this);
    for (const char* name : {kUserLogoutedNotification, kUserLoginedNotification}) {
        observers_.push_back(center.addObserver(name, [self](const platform::Notification&) {
            // Posted on the main queue; the window may already be gone at exit.
            if (self) self->reloadController();
        }));
    }
}

SettingWindowController::~SettingWindowController() {
    for (const auto token : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
}

void SettingWindowController::showWindow() {
    auto& mainQueue = platform::MainQueue::shared();
    if (!mainQueue.isCurrent()) {
        QPointer<SettingWindowController> self(this);
        mainQueue.async([self] {
            if (self) self->showWindow();
        });
        return;
    }
    if (!isVisible()) centreOnPrimaryScreen(*this);
    show();
    raise();
    activateWindow();
}

void SettingWindowController::showPanel(int index) {
    sideBar_->selectButton(index);
    changeViewControllerAtIndex(index);
}

void SettingWindowController::activeEncryptPanel() {
    if (current_ && activeEncrypt_) activeEncrypt_();
}

QWidget* SettingWindowController::makePanel(int index) {
    // Dropped before the new panel is made, so the callback of a User panel being replaced cannot
    // be called later.
    activeEncrypt_ = nullptr;
    switch (index) {
    case kGeneralPanel: return new GeneralViewController(context_, panelView_);
    case kUserPanel: {
        // Copied under the lock and called after its release, so a factory that installs another
        // one does not deadlock.
        UserPanelFactory factory;
        {
            std::lock_guard lock(factoryMutex());
            factory = userPanelFactory();
        }
        const bool logined = context_.isLogined && context_.isLogined();
        UserPanel panel = factory ? factory(logined, panelView_) : emptyUserPanel(logined, panelView_);
        // A factory that returns no view gets the empty page, whose callback is empty too.
        if (!panel.view) panel = emptyUserPanel(logined, panelView_);
        activeEncrypt_ = std::move(panel.activeEncryptPINView);
        return panel.view;
    }
    case kPrivacyPanel: return new PrivacyViewController(context_, panelView_);
    case kAboutPanel: return new AboutViewController(context_, panelView_);
    default: return nullptr;
    }
}

void SettingWindowController::changeViewControllerAtIndex(int index) {
    if (index < 0 || index >= kPanelCount) return;  // the panel shown stays
    if (current_) {
        current_->hide();
        panelView_->layout()->removeWidget(current_);
        // Deleted from the event loop rather than here, since the request may come from a signal
        // of the old panel itself.
        current_->deleteLater();
    }
    current_ = makePanel(index);
    if (!current_) return;
    current_->setParent(panelView_);
    panelView_->layout()->addWidget(current_);
    current_->show();
}

void SettingWindowController::reloadController() {
    changeViewControllerAtIndex(sideBar_->selectedIndex());
    // The queued call holds its own copy of the callback and so does not depend on this window
    // still existing.
    auto buildMenu = context_.buildMenu;
    platform::MainQueue::shared().async([buildMenu] {
        if (buildMenu) buildMenu();
    });
}

}  // namespace tessaly
