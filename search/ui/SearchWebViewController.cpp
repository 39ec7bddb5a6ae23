#include "search/ui/SearchWebViewController.h"

#include "search/ui/SearchHelpPages.h"
#include "widgets/FocusControl.h"

#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>

namespace tessaly::search {

namespace {
constexpr int kMargin = 40;
constexpr int kButtonSize = 26;
}  // namespace

SearchWebViewController::SearchWebViewController(const QString& html, QWidget* parent)
    : SearchOverlay(parent), webView_(new QTextBrowser(this)), button_(new QPushButton(QStringLiteral("X"), this)) {
    webView_->setOpenLinks(false);
    webView_->setOpenExternalLinks(false);
    webView_->setFrameShape(QFrame::NoFrame);
    webView_->setStyleSheet(QStringLiteral("QTextBrowser { background: white; border-radius: 4px; }"));
    webView_->setHtml(html);
    button_->setStyleSheet(QStringLiteral("QPushButton { background: #e0443e; color: white; border-radius: %1px;"
                                          " font-weight: bold; } QPushButton:focus { border: 2px solid orange; }")
                               .arg(kButtonSize / 2));
    button_->setFocusPolicy(Qt::StrongFocus);
    connect(button_, &QPushButton::clicked, this, [this] { close(); });
    button_->raise();
    setTabOrder(webView_, button_);
}

void SearchWebViewController::close() { dismiss(); }

SearchWebViewController* SearchWebViewController::showPage(std::string_view page, QWidget* over) {
    const auto html = SearchHelpPages::page(page);
    if (!html || !over) return nullptr;
    auto* overlay = new SearchWebViewController(*html);
    overlay->presentOver(over);
    return overlay;
}

void SearchWebViewController::resizeEvent(QResizeEvent*) {
    const QRect page = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    webView_->setGeometry(page);
    button_->setGeometry(page.right() - 10 - kButtonSize, page.top() + 10, kButtonSize, kButtonSize);
}

void SearchWebViewController::showEvent(QShowEvent* event) {
    SearchOverlay::showEvent(event);
    QTimer::singleShot(0, this, [this] { widgets::focusControl(this, webView_); });
}

}  // namespace tessaly::search
