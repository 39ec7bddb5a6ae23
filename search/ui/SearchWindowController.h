#pragma once

#include "platform/desktop/InputMethod.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QKeyEvent;
class QScreen;
class QWindow;

namespace tessaly {
class ClipController;
}
namespace tessaly::platform {
class KeySender;
}

namespace tessaly::search {

class SearchDataManager;
class SearchPanel;
class SearchViewController;
struct SearchSource;

// Shows and closes the search panel, places it on the screen under the mouse, routes the key
// presses of its window and closes it when another window takes the focus.
class SearchWindowController : public QObject {
    Q_OBJECT
public:
    // Offered the key that switches to typing once the field has the focus; true: it took it.
    using InputMethod = std::function<bool(const QKeyEvent&)>;

    SearchWindowController(SearchDataManager& state, SearchSource source, ClipController& clips,
                           platform::KeySender& keySender, InputMethod inputMethod = platform::offerToInputMethod);
    ~SearchWindowController() override;

    // The process's panel over the clip store, the shared clipboard monitor and key sender.
    static SearchWindowController& sharedInstance();

    void show();
    void close();

    SearchPanel* panel() const { return panel_; }
    SearchViewController* rootViewController() const { return root_; }
    // Where a panel of this size goes on a screen: centred in its available area.
    static QPoint centredOrigin(const QRect& available, const QSize& panel);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QScreen* screenUnderMouse() const;
    bool routeKeyPress(QObject* watched, QKeyEvent* event);
    void typeIntoField(const QKeyEvent& event);
    void focusWindowChanged(QWindow* window);

    SearchDataManager& state_;
    platform::KeySender& keySender_;
    InputMethod inputMethod_;
    SearchViewController* root_;
    SearchPanel* panel_;
    std::optional<QString> lastScreen_;
    bool placed_ = false;
};

}  // namespace tessaly::search
