#pragma once

#include "search/KeyMan.h"

#include <QPointer>
#include <QWidget>

#include <vector>

namespace tessaly::search {

// A view laid over the whole search panel, with a translucent backdrop and a key table of its
// own; the newest one receives the panel's keys. The default table: Escape dismisses, Return
// clicks the focused button, Tab moves the focus on; subclasses change a key by overriding its
// action and add keys with keyman().addKey.
class SearchOverlay : public QWidget {
    Q_OBJECT
public:
    explicit SearchOverlay(QWidget* parent = nullptr);
    ~SearchOverlay() override;

    KeyMan& keyman() { return keyman_; }

    // Adds the overlay over the whole of the presenter as its newest overlay and fades it in.
    void presentOver(QWidget* presenter);
    // Takes the overlay out at once; it is deleted later unless `kept` is set.
    void dismiss();
    bool isPresented() const { return presenter_ != nullptr; }
    QWidget* presenter() const { return presenter_; }
    bool kept = false;

    // The overlays over a view, oldest first; the newest of them.
    static std::vector<SearchOverlay*> overlaysOver(const QWidget* presenter);
    static SearchOverlay* topOverlay(const QWidget* presenter);
    static void dismissAll(const QWidget* presenter);

protected:
    virtual bool escapePressed();
    virtual bool returnPressed();
    virtual bool tabPressed();
    virtual bool helpPressed() { return true; }

    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyMan keyman_;
    QWidget* presenter_ = nullptr;
    QPointer<QWidget> previousFocus_;  // gets the focus back when the last overlay goes
};

}  // namespace tessaly::search
