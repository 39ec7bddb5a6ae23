#pragma once

#include <QWidget>

namespace tessaly {

class EncMainViewController;

// The vault window "数据保险箱": one top-level window per process, centred on first showing,
// with the vault page as its content. Made on first use on the GUI thread, never destroyed.
class EncryptWindowController : public QWidget {
    Q_OBJECT

public:
    static EncryptWindowController& sharedInstance();

    explicit EncryptWindowController(EncMainViewController* page, QWidget* parent = nullptr);

    // Brings the window to the front.
    void showWindow();
    // Shows the window and starts the activation of a vault key (the user panel's call).
    void activeEncrypt();

    EncMainViewController& page() const { return *page_; }

protected:
    // Closing the window cancels an open PIN or password sheet, so no flow is left waiting.
    void closeEvent(QCloseEvent* event) override;

private:
    EncMainViewController* page_;
    bool centred_ = false;
};

}  // namespace tessaly
