#pragma once

#include "capture/SyncCalls.h"

#include <QIcon>
#include <QObject>
#include <QTimer>

#include <memory>
#include <string>

class QSystemTrayIcon;

namespace tessaly {

class MenuController;

// The tray icon: the program's icon in the variant for the panel, a spinner drawn into it while
// a content file downloads (it is the global progress observer), and a click pops the status
// menu up. GUI thread only.
class StatusBarController : public QObject {
    Q_OBJECT

public:
    static constexpr int kSpinnerFrames = 8;
    static constexpr int kSpinnerFrameMilliseconds = 125;  // 8 frames a second
    static constexpr int kTrayWatchMilliseconds = 2000;

    // Registers itself with the sync for download progress.
    explicit StatusBarController(MenuController& menu, SyncCalls& sync = SyncCalls::shared());
    // The icon before there is a menu (start-up shows it while the clip store opens).
    explicit StatusBarController(SyncCalls& sync = SyncCalls::shared());
    ~StatusBarController() override;

    // A click on the icon before it had a menu is kept: the menu pops up once it is given, after
    // the work already queued on this thread (start-up builds the menu right after giving it).
    void setMenu(MenuController& menu);
    bool holdsClick() const { return clickHeld_; }

    QSystemTrayIcon& trayItem() { return *trayItem_; }

    // Below 1.0 (and not a number) the spinner runs, from 1.0 on it stops; `animated` is unused.
    void setProgress(float progress, bool animated);
    void startLoading();
    void stopLoading();
    bool isLoading() const { return spinner_.isActive(); }

    // Sets the icon for the panel's look now.
    void themeChanged();
    // The name of the image the icon shows (without the spinner).
    const std::string& iconName() const { return iconName_; }
    static bool isDarkMode();
    static bool isReduceTransparency() { return false; }  // this desktop has no such option

    // The icon with the spinner at that frame drawn over it.
    static QIcon spinnerFrame(const std::string& iconName, int frame);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class ProgressSink;
    void nextFrame();

    MenuController* menu_ = nullptr;
    bool clickHeld_ = false;
    std::unique_ptr<QSystemTrayIcon> trayItem_;
    std::shared_ptr<ProgressSink> progress_;
    QTimer spinner_;
    QTimer trayWatch_;
    bool trayAvailable_ = false;
    int frame_ = 0;
    std::string iconName_;
};

}  // namespace tessaly
