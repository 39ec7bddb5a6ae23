/*
 * Drives one welcome document through its life in a window that is reused: showWelcome picks the
 * page, loadWelcomePage starts the load, and the web view's signals end it in progressChanged or
 * loadFinished. Two flags split the load, because reaching 100 percent and reporting a result are
 * separate signals: loading_ lasts until 100 percent, awaitingFinish_ until the result. Delayed
 * steps carry the value of loadGeneration_ they were scheduled under and do nothing once it has
 * moved on. Closing resets all of this state and puts an empty page in the view.
 */
#include "app/welcome/ui/WelcomeWindowController.h"

#include "app/welcome/WelcomeAddress.h"
#include "store/desktop/ClipAppHelper.h"
#include "widgets/WindowPlacement.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <spdlog/spdlog.h>

namespace tessaly {

namespace {
// Used twice in a row, so the view appears 2 * 100 = 200 ms after the load reaches 100 percent.
constexpr int kStepMilliseconds = 100;
constexpr int kLoadLimitMilliseconds = 60000;
}  // namespace

WelcomeWindowController::WelcomeWindowController(QWidget* parent) : BaseWindow(parent) {
    setObjectName(QStringLiteral("welcomeWindow"));
    setWindowTitle(QStringLiteral("欢迎使用 Tessaly"));
    resize(800, 560);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    containerView_ = new QWidget(this);
    containerView_->setObjectName(QStringLiteral("welcomeContainer"));
    auto* stack = new QStackedLayout(containerView_);
    // StackAll leaves the pages shown on top of one another instead of switching between them, so
    // the load methods choose what is seen with hide(), show() and raise().
    stack->setStackingMode(QStackedLayout::StackAll);
    auto* progressHolder = new QWidget(containerView_);
    auto* progressLayout = new QVBoxLayout(progressHolder);
    // At the initial width of 800 the bar gets 800 - 2 * 120 = 560 pixels.
    progressLayout->setContentsMargins(120, 0, 120, 0);
    progressBar_ = new QProgressBar(progressHolder);
    progressBar_->setObjectName(QStringLiteral("welcomeProgress"));
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    progressBar_->setTextVisible(false);
    progressLayout->addWidget(progressBar_, 0, Qt::AlignVCenter);
    stack->addWidget(progressHolder);

    failurePage_ = new QWidget(containerView_);
    failurePage_->setObjectName(QStringLiteral("welcomeFailure"));
    // The page lies over other layers of the stack; without a background of its own they would
    // show through.
    failurePage_->setAutoFillBackground(true);
    auto* failureLayout = new QVBoxLayout(failurePage_);
    failureLayout->setContentsMargins(80, 0, 80, 0);
    failureLayout->addStretch(1);
    auto* failureTitle = new QLabel(QStringLiteral("欢迎页面暂时无法打开"), failurePage_);
    QFont titleFont = failureTitle->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setBold(true);
    failureTitle->setFont(titleFont);
    failureTitle->setAlignment(Qt::AlignCenter);
    auto* failureText = new QLabel(
        QStringLiteral("页面没有加载成功（网络不通或页面不存在）。Tessaly 已在运行：点击系统托盘中的图标，"
                       "或按快捷键（默认 Ctrl+Alt+V）打开剪贴板历史。稍后可在“设置 → 关于 → 新功能介绍”中再次查看。"),
        failurePage_);
    failureText->setWordWrap(true);
    failureText->setAlignment(Qt::AlignCenter);
    auto* closeButton = new QPushButton(QStringLiteral("关闭"), failurePage_);
    closeButton->setObjectName(QStringLiteral("welcomeClose"));
    closeButton->setMinimumWidth(120);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    failureLayout->addWidget(failureTitle);
    failureLayout->addSpacing(16);
    failureLayout->addWidget(failureText);
    failureLayout->addSpacing(24);
    failureLayout->addWidget(closeButton, 0, Qt::AlignHCenter);
    failureLayout->addStretch(1);
    stack->addWidget(failurePage_);
    failurePage_->hide();
    layout->addWidget(containerView_);
    loadLimit_.setSingleShot(true);
    loadLimit_.setInterval(kLoadLimitMilliseconds);
    // Stopping a running load makes the view report loadFinished(false), so the time limit ends on
    // the failure page like other failed loads.
    connect(&loadLimit_, &QTimer::timeout, this, [this] {
        if (webView_) webView_->stop();
    });
}

WelcomeWindowController::~WelcomeWindowController() = default;

// Creates the view on the first call and returns the same one afterwards, so the signals are
// connected once. It starts hidden, and progressChanged shows it after a complete load.
QWebEngineView* WelcomeWindowController::webView() {
    if (webView_) return webView_;
    webView_ = new QWebEngineView(containerView_);
    webView_->setObjectName(QStringLiteral("welcomeWebView"));
    webView_->page()->setBackgroundColor(Qt::transparent);
    auto* stack = static_cast<QStackedLayout*>(containerView_->layout());
    stack->insertWidget(0, webView_);  // below the progress bar
    webView_->hide();
    connect(webView_, &QWebEngineView::loadProgress, this, &WelcomeWindowController::progressChanged);
    connect(webView_, &QWebEngineView::loadFinished, this, &WelcomeWindowController::loadFinished);

    connect(webView_->page(), &QWebEnginePage::newWindowRequested, this, [](QWebEngineNewWindowRequest& request) {
        // Never opened here: the default browser takes it (a script's own pop-up goes nowhere).
        if (request.isUserInitiated() && request.requestedUrl().isValid()) {
            ClipAppHelper::sharedInstance().openURL(request.requestedUrl().toString().toStdString());
        }
    });
    return webView_;
}

// The address is checked before anything is shown, so without one no window appears. A window that
// is already open keeps its position, but its document is loaded again. index_ has to be set
// before the load, because the script sent at the end reads it.
void WelcomeWindowController::showWelcome(int index) {
    const auto address = welcomePageURL();
    if (!address) {
        spdlog::info("welcome page {}: no welcome address", index);
        return;
    }
    if (!isVisible()) centreOnPrimaryScreen(*this);
    show();
    raise();
    activateWindow();
    index_ = index;
    loadWelcomePage();
}

void WelcomeWindowController::loadWelcomePage() {
    auto* view = webView();
    view->hide();
    failurePage_->hide();
    progressBar_->show();
    progressBar_->setValue(0);
    const auto address = welcomePageURL();
    // StrictMode rejects a malformed address instead of repairing it. Without an address the QUrl
    // is empty and therefore invalid. Text such as "welcome/page" is a valid relative URL, which
    // is why the scheme is tested too.
    const QUrl url = address ? QUrl(QString::fromStdString(*address), QUrl::StrictMode) : QUrl();
    if (!url.isValid() || url.scheme().isEmpty()) return;
    // The new number and both flags are set before load(), so that the signals of this load find
    // them in place.
    ++loadGeneration_;
    loading_ = true;
    awaitingFinish_ = true;
    loadLimit_.start();
    view->load(url);
}

// ok is false for a failed or stopped load. If 100 percent was reported first, the delayed steps
// may still be pending, and the new generation keeps them from showing the view over the failure
// page.
void WelcomeWindowController::loadFinished(bool ok) {
    loadLimit_.stop();
    if (!awaitingFinish_) return;  // the empty page of a close
    awaitingFinish_ = false;
    if (ok) return;
    spdlog::info("welcome page {}: the page did not load; the local page shows", index_);
    ++loadGeneration_;  // the delayed steps of this load do nothing now
    loading_ = false;
    webView_->hide();
    progressBar_->hide();
    failurePage_->show();
    // The holder of the progress bar stays shown when the bar is hidden; raising the page puts its
    // close button above it.
    failurePage_->raise();
}

void WelcomeWindowController::progressChanged(int percent) {
    if (!loading_) return;  // the empty page of a close
    progressBar_->setValue(percent);
    if (percent < 100) return;
    // Cleared at once, so a repeated report of 100 percent does not schedule the steps a second
    // time.
    loading_ = false;
    // Captured by value to recognise a stale step: if this load is number 3 and the window is
    // closed within the 200 ms, resetWelcome makes the number 4 and the pending step returns.
    const int generation = loadGeneration_;
    QPointer<WelcomeWindowController> self(this);
    QTimer::singleShot(kStepMilliseconds, this, [self, generation] {
        if (!self || self->loadGeneration_ != generation) return;
        self->progressBar_->hide();
        QTimer::singleShot(kStepMilliseconds, self, [self, generation] {
            if (!self || self->loadGeneration_ != generation) return;
            self->webView_->show();
            self->runChangeIndex();
        });
    });
}

void WelcomeWindowController::runChangeIndex() {
    webView()->page()->runJavaScript(QString::fromStdString(changeIndexScript(index_)));
}

// The counter and flags change before setHtml, because the empty page sends progress and finish
// signals of its own, which must not count as a welcome load. webView_ is tested directly, since
// webView() would create a view just to empty it.
void WelcomeWindowController::resetWelcome() {
    index_ = 0;
    ++loadGeneration_;
    loading_ = false;
    awaitingFinish_ = false;
    loadLimit_.stop();
    failurePage_->hide();
    if (webView_) {
        webView_->setHtml(QString());
        webView_->hide();
    }
    progressBar_->show();
    progressBar_->setValue(0);
}

// The close button and the window frame both end up here. Closing merely hides the window, so it
// has to be put back into its starting state for the next showWelcome.
void WelcomeWindowController::closeEvent(QCloseEvent* event) {
    resetWelcome();
    BaseWindow::closeEvent(event);
}

}  // namespace tessaly
