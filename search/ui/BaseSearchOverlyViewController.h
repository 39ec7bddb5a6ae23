#pragma once

#include "search/KeyMan.h"

#include <QWidget>

#include <functional>

namespace tessaly::search {

// The base of everything laid over the whole search panel (confirmation, loading, the clip
// preview, the help page): a translucent backdrop and a key table of its own, which receives
// the panel's keys while it is the newest overlay. The default table: Escape dismisses, Return
// clicks the focused button, Tab moves the focus on; subclasses override the key actions and
// add keys of their own.
class BaseSearchOverlyViewController : public QWidget {
    Q_OBJECT
public:
    explicit BaseSearchOverlyViewController(QWidget* parent = nullptr);

    KeyMan& keyman() { return keyman_; }

    // Key actions of the default table; true: handled.
    virtual bool escapePressed(const KeyPress* press);
    virtual bool returnPressed(const KeyPress* press);
    virtual bool tabPressed(const KeyPress* press);
    virtual bool upPressed(const KeyPress*) { return false; }
    virtual bool downPressed(const KeyPress*) { return false; }
    virtual bool leftPressed(const KeyPress*) { return false; }
    virtual bool rightPressed(const KeyPress*) { return false; }
    virtual bool commandKPressed(const KeyPress*) { return true; }
    virtual bool commandJPressed(const KeyPress*) { return true; }
    virtual bool commandHPressed(const KeyPress*) { return true; }
    virtual bool commandLPressed(const KeyPress*) { return true; }
    virtual bool helpPressed(const KeyPress*) { return true; }

    // Run by the presenter once the overlay is shown: the overlay takes the keyboard.
    virtual void viewDidAppear();
    // Takes the overlay off the panel (its presenter does the work).
    void dismissController();
    // Set by the presenter while the overlay is shown.
    std::function<void(BaseSearchOverlyViewController* overlay)> dismissHandler;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void registerDefaultKeys();

    KeyMan keyman_;
};

}  // namespace tessaly::search
