/*
 * Lays one help page over the search panel and gives it the keyboard. showPage finds the HTML,
 * builds the overlay and hands it to the panel, which presents it and later deletes it. Once it
 * has appeared, the page takes the focus, and the button ends it through the base class's
 * dismissal.
 */
#include "search/ui/SearchWebViewController.h"

#include "search/ui/SearchHelpPages.h"
#include "search/ui/SearchViewController.h"
#include "widgets/FocusControl.h"

#include <QPainter>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>

namespace tessaly::search {

namespace {
constexpr int kMargin = 40;
constexpr int kButtonSize = 26;
}  // namespace

SearchWebViewController::SearchWebViewController(const QString& html, QWidget* parent)
    : BaseSearchOverlyViewController(parent),
      webView_(new QTextBrowser(this)),
      button_(new QPushButton(QStringLiteral("X"), this)) {
    // With this off, a clicked link doesn't make the browser replace the page with the link's
    // target.
    webView_->setOpenLinks(false);
    webView_->setOpenExternalLinks(false);
    webView_->setFrameShape(QFrame::NoFrame);
    webView_->setStyleSheet(QStringLiteral("QTextBrowser { background: white; border-radius: 4px; }"));
    webView_->setHtml(html);
    // Half of the 26 pixel size gives a radius of 13, which makes the square button round.
    button_->setStyleSheet(QStringLiteral("QPushButton { background: #e0443e; color: white; border-radius: %1px;"
                                          " font-weight: bold; } QPushButton:focus { border: 2px solid orange; }")
                               .arg(kButtonSize / 2));
    button_->setFocusPolicy(Qt::StrongFocus);
    connect(button_, &QPushButton::clicked, this, [this] { close(); });
    button_->raise();
    setTabOrder(webView_, button_);
}

void SearchWebViewController::close() { dismissController(); }

SearchWebViewController* SearchWebViewController::showPage(std::string_view page, SearchViewController* panel) {
    const auto html = SearchHelpPages::page(page);
    // Checked before the overlay is made, so a missing page or panel leaves no ownerless widget
    // behind.
    if (!html || !panel) return nullptr;
    auto* overlay = new SearchWebViewController(*html);
    panel->presentViewController(overlay);
    return overlay;
}

void SearchWebViewController::resizeEvent(QResizeEvent*) {
    const QRect page = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    webView_->setGeometry(page);
    // QRect::right() is x + width - 1. In a 600 by 400 overlay the page spans x 40 to 559, so the
    // button lands at x 523, y 50.
    button_->setGeometry(page.right() - 10 - kButtonSize, page.top() + 10, kButtonSize, kButtonSize);
}

void SearchWebViewController::viewDidAppear() {
    // Waits for the next turn of the event loop; with this as context, the call is dropped if the
    // overlay is destroyed first.
    QTimer::singleShot(0, this, [this] { widgets::focusControl(this, webView_); });
}

void SearchWebViewController::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), QColor(0xEC, 0xEE, 0xF1));  // the page alone, nothing of the panel
}

}  // namespace tessaly::search
