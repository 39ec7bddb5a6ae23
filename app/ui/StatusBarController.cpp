/*
 * Keeps one tray icon in step with three inputs: the desktop palette, the download progress and
 * the presence of a tray host. Progress reaches setProgress() through a small observer object
 * registered with the sync, and starts or stops a timer that redraws the icon frame by frame.
 * Palette changes arrive through an event filter on the application. Both paths build on
 * iconName_, so themeChanged() has to run once before the icon is shown. Clicks go to the menu, or
 * are remembered until setMenu() supplies one.
 */
#include "app/ui/StatusBarController.h"

#include "app/ui/Images.h"
#include "app/ui/MenuController.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <spdlog/spdlog.h>

#include <cmath>

namespace tessaly {

// Forwards progress to the controller through a plain reference, so it must not be called once the
// controller is gone.
class StatusBarController::ProgressSink : public ProgressObserver {
public:
    explicit ProgressSink(StatusBarController& owner) : owner_(owner) {}
    void setProgress(float progress, bool animated) override { owner_.setProgress(progress, animated); }

private:
    StatusBarController& owner_;
};

// The icon is already shown when menu_ is set, but activations are delivered by the event loop,
// which does not run in between.
StatusBarController::StatusBarController(MenuController& menu, SyncCalls& sync) : StatusBarController(sync) {
    menu_ = &menu;
}

StatusBarController::StatusBarController(SyncCalls& sync)
    : trayItem_(std::make_unique<QSystemTrayIcon>()), progress_(std::make_shared<ProgressSink>(*this)) {
    trayItem_->setToolTip(QStringLiteral("Tessaly"));
    // A click pops the menu up; the icon never gets a context menu of its own, which a
    // StatusNotifierItem host would take over.
    connect(trayItem_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context ||
            reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::MiddleClick) {
            if (menu_) {
                menu_->showMenu();
            } else {
                // A flag and not a count: several early clicks open the menu once.
                clickHeld_ = true;
            }
        }
    });
    spinner_.setInterval(kSpinnerFrameMilliseconds);
    connect(&spinner_, &QTimer::timeout, this, &StatusBarController::nextFrame);
    sync.registerGlobalProgress(progress_);
    qApp->installEventFilter(this);
    // Sets an image before show(), since a tray icon without one has nothing to display.
    themeChanged();
    trayItem_->show();
    trayAvailable_ = QSystemTrayIcon::isSystemTrayAvailable();
    if (!trayAvailable_) spdlog::warn("Status item: no system tray yet; the icon appears when one starts");
    // Qt docks an icon only into a tray that was there when the icon was shown: show it again
    // once a tray host comes (late at log-in, or restarted).
    trayWatch_.setInterval(kTrayWatchMilliseconds);
    connect(&trayWatch_, &QTimer::timeout, this, [this] {
        const bool available = QSystemTrayIcon::isSystemTrayAvailable();
        // Only the change from absent to present re-docks the icon; doing it on each tick would
        // make it flicker every two seconds.
        if (available && !trayAvailable_) {
            spdlog::info("Status item: a system tray appeared");
            trayItem_->hide();
            trayItem_->show();
        }
        // Stored on each tick, so a tray that goes away is noted and its return triggers the
        // re-docking again.
        trayAvailable_ = available;
    });
    trayWatch_.start();
}

StatusBarController::~StatusBarController() {
    // qApp is null when the application object was destroyed first.
    if (qApp) qApp->removeEventFilter(this);
}

void StatusBarController::setMenu(MenuController& menu) {
    menu_ = &menu;
    if (!clickHeld_) return;
    clickHeld_ = false;
    QTimer::singleShot(0, this, [this] { menu_->showMenu(); });
}

// Lightness runs from 0 to 255: a window colour of #202020 gives 32 and counts as dark, #f0f0f0
// gives 240 and counts as light.
bool StatusBarController::isDarkMode() { return QApplication::palette().color(QPalette::Window).lightness() < 128; }

void StatusBarController::themeChanged() {
    if (isDarkMode()) {
        iconName_ = "task-icon-darkmode";
    } else if (isReduceTransparency()) {
        iconName_ = "task-icon";
    } else {
        iconName_ = "task-icon-darkmode";
    }
    // A palette change during a download redraws the current frame, so the spinner neither
    // vanishes nor jumps.
    trayItem_->setIcon(isLoading() ? spinnerFrame(iconName_, frame_) : iconNamed(iconName_));
}

bool StatusBarController::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees events of all objects in the application; testing for qApp gives one update
    // per palette change. The event is passed on in either case.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) themeChanged();
    return QObject::eventFilter(watched, event);
}

void StatusBarController::setProgress(float progress, bool) {
    // NaN needs its own test because NaN < 1.0f is false and would stop the spinner. So 0.4 and
    // NaN start it, 1.0 stops it.
    if (std::isnan(progress) || progress < 1.0f) {
        startLoading();
    } else {
        stopLoading();
    }
}

void StatusBarController::startLoading() {
    // Repeated progress reports must not restart the timer or set the frame back to 0.
    if (spinner_.isActive()) return;
    frame_ = 0;
    spinner_.start();
    trayItem_->setIcon(spinnerFrame(iconName_, frame_));
}

void StatusBarController::stopLoading() {
    if (!spinner_.isActive()) return;
    spinner_.stop();
    trayItem_->setIcon(iconNamed(iconName_));
}

void StatusBarController::nextFrame() {
    frame_ = (frame_ + 1) % kSpinnerFrames;
    trayItem_->setIcon(spinnerFrame(iconName_, frame_));
}

QIcon StatusBarController::spinnerFrame(const std::string& iconName, int frame) {
    // The conversion yields a separate image with an alpha format QPainter can draw on; a missing
    // image stays null and gives an empty icon.
    QImage image = imageNamed(iconName).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double size = image.width();
    // A disc in the lower right corner with eight spokes, the brightest one turning.
    const QRectF disc(size * 0.42, size * 0.42, size * 0.56, size * 0.56);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1f, 0x6f, 0xeb));
    painter.drawEllipse(disc);
    painter.translate(disc.center());
    for (int spoke = 0; spoke < kSpinnerFrames; ++spoke) {
        // Adding kSpinnerFrames keeps the remainder from going negative. At frame 2, spoke 2 has
        // age 0 and alpha 255, spoke 1 has age 1 and alpha 227, and spoke 3 has age 7 and alpha
        // 59, which makes a tail behind the bright spoke.
        const int age = (frame - spoke + kSpinnerFrames) % kSpinnerFrames;
        QPen pen(QColor(255, 255, 255, 255 - age * 28), size * 0.06);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Save and restore keep the rotations from adding up; each spoke turns from the upright
        // position by its own multiple of 45 degrees.
        painter.save();
        painter.rotate(spoke * 360.0 / kSpinnerFrames);
        painter.drawLine(QPointF(0, -disc.height() * 0.17), QPointF(0, -disc.height() * 0.36));
        painter.restore();
    }
    painter.end();
    return QIcon(QPixmap::fromImage(image));
}

}  // namespace tessaly
