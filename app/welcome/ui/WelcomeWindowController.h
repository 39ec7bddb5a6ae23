#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

class QProgressBar;
class QWebEngineView;

namespace tessaly {

// A plain top-level window.
class BaseWindow : public QWidget {
    Q_OBJECT

public:
    explicit BaseWindow(QWidget* parent = nullptr) : QWidget(parent, Qt::Window) {}
};

// The welcome and new-features pages: one web document of the makers' site, loaded with the
// installation's parameters and told which page to show through its script `changeIndex(n)`.
// While it loads a progress bar stands in for the hidden web view; 0.1 s after the load is
// complete the bar hides, 0.1 s later the view shows and the page switches. A link that asks for
// a new window goes to the default browser; other navigations stay in the view. A load that has
// not finished after 60 s is stopped. A load that fails (no network, a refused connection, an
// HTTP error such as 404, the time limit) shows a short local page with a close button in place
// of the view. Closing empties the view.
class WelcomeWindowController : public BaseWindow {
    Q_OBJECT

public:
    explicit WelcomeWindowController(QWidget* parent = nullptr);
    ~WelcomeWindowController() override;

    // Shows the window at page n and loads the document; without a welcome address nothing
    // opens (logged).
    void showWelcome(int index);

    int index() const { return index_; }
    QProgressBar* progressBar() const { return progressBar_; }
    // The web view, made on first use.
    QWebEngineView* webView();
    QWidget* containerView() const { return containerView_; }
    // The local page of a failed load.
    QWidget* failurePage() const { return failurePage_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void loadWelcomePage();
    void progressChanged(int percent);
    void runChangeIndex();
    void resetWelcome();
    void loadFinished(bool ok);

    QWidget* containerView_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QWidget* failurePage_ = nullptr;
    QWebEngineView* webView_ = nullptr;
    QTimer loadLimit_;
    int index_ = 0;
    int loadGeneration_ = 0;       // the delayed steps of an earlier load do nothing
    bool loading_ = false;         // a welcome load is under way (not the empty page of a close)
    bool awaitingFinish_ = false;  // the welcome load has not reported its end yet
};

}  // namespace tessaly
