#pragma once

#include "search/ui/BaseSearchOverlyViewController.h"

#include <string_view>

class QPushButton;
class QTextBrowser;

namespace tessaly::search {

// A help page over the panel: the page 40 pixels inside the panel's edges, a round red close
// button at its top right. Escape or the button closes it; Tab moves between page and button.
// Links in the page open nothing.
class SearchViewController;

class SearchWebViewController : public BaseSearchOverlyViewController {
    Q_OBJECT
public:
    explicit SearchWebViewController(const QString& html, QWidget* parent = nullptr);

    QTextBrowser* webView() const { return webView_; }
    QPushButton* button() const { return button_; }
    void close();

    void viewDidAppear() override;

    // Shows the named page over the panel; nothing when the page is missing.
    static SearchWebViewController* showPage(std::string_view page, SearchViewController* panel);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QTextBrowser* webView_;
    QPushButton* button_;
};

}  // namespace tessaly::search
