#include "search/ui/SearchWindowController.h"

#include "capture/ClipController.h"
#include "platform/desktop/KeySender.h"
#include "platform/desktop/PanelWindowState.h"
#include "search/KeyRouting.h"
#include "search/SearchDataManager.h"
#include "search/SearchResults.h"
#include "search/SearchThumbnailCache.h"
#include "search/ui/BaseSearchOverlyViewController.h"
#include "search/ui/SearchOverlayKeys.h"
#include "search/ui/SearchPanel.h"
#include "search/ui/SearchTextField.h"
#include "search/ui/SearchViewController.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

namespace tessaly::search {

namespace {

// The search field, or an editable text of an overlay: it gets the keys itself.
bool isEditableText(const QWidget* focus) {
    if (!focus) return false;
    if (qobject_cast<const QLineEdit*>(focus)) return true;
    if (const auto* text = qobject_cast<const QTextEdit*>(focus)) return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(focus)) return !plain->isReadOnly();
    return false;
}

}  // namespace

SearchWindowController::SearchWindowController(SearchDataManager& state, SearchSource source, ClipController& clips,
                                               platform::KeySender& keySender, InputMethod inputMethod)
    : state_(state),
      keySender_(keySender),
      inputMethod_(std::move(inputMethod)),
      root_(new SearchViewController(state, std::move(source), clips)),
      panel_(new SearchPanel(root_)) {
    root_->closeWindow = [this] { close(); };
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &SearchWindowController::focusWindowChanged);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && now->window() == panel_) state_.setFireResponder(now);
    });
}

SearchWindowController::~SearchWindowController() {
    qApp->removeEventFilter(this);
    delete panel_;
}

SearchWindowController& SearchWindowController::sharedInstance() {
    static auto* instance = new SearchWindowController(SearchDataManager::sharedInstance(), SearchSource::store(),
                                                       ClipController::sharedInstance(), platform::KeySender::shared());
    return *instance;
}

QPoint SearchWindowController::centredOrigin(const QRect& available, const QSize& panel) {
    return {available.x() + (available.width() - panel.width()) / 2,
            available.y() + (available.height() - panel.height()) / 2};
}

QScreen* SearchWindowController::screenUnderMouse() const {
    if (auto* screen = QGuiApplication::screenAt(QCursor::pos())) return screen;
    return QGuiApplication::primaryScreen();
}

void SearchWindowController::show() {
    // The window the user works in gets the paste later.
    if (!(panel_->isVisible() && panel_->isActiveWindow())) keySender_.rememberActiveWindow();
    if (auto* screen = screenUnderMouse()) {
        const QString name = screen->name();
        if (!placed_ || lastScreen_ != name) {
            lastScreen_ = name;
            placed_ = true;
            panel_->move(centredOrigin(screen->availableGeometry(), panel_->size()));
        }
    }
    panel_->show();
    platform::markFloatingPanel(panel_->winId());
    panel_->raise();
    panel_->activateWindow();
    root_->reloadResults();
    QTimer::singleShot(0, panel_, [this] {
        if (state_.state() == ControlState::select || state_.state() == ControlState::none) {
            if (state_.state() == ControlState::none) state_.setState(ControlState::select);
            root_->stateChanged(ControlState::select);
        }
    });
    // A window manager that prevents focus stealing leaves the panel without the keyboard.
    QTimer::singleShot(200, panel_, [this] {
        if (panel_->isVisible() && !panel_->isActiveWindow()) panel_->activateWindow();
    });
}

void SearchWindowController::close() {
    // Overlays end with the window: an old one would take every key at the next show.
    root_->dismissAllOverlays();
    root_->resetOnClose();
    panel_->hide();
    keySender_.returnFocus();
    QTimer::singleShot(0, panel_, [] { SearchThumbnailCache::sharedInstance().clearMemory(); });
}

void SearchWindowController::focusWindowChanged(QWindow* window) {
    if (!panel_->isVisible() || state_.menu_showed) return;
    if (window && window == panel_->windowHandle()) return;
    close();
}

bool SearchWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && panel_->isVisible()) {
        return routeKeyPress(watched, static_cast<QKeyEvent*>(event));
    }
    return QObject::eventFilter(watched, event);
}

bool SearchWindowController::routeKeyPress(QObject* watched, QKeyEvent* event) {
    // The filter sees a press once per receiver; only its first receiver in the panel counts.
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != panel_) return false;
    QWidget* focus = panel_->focusWidget();
    if (focus ? widget != focus : widget != panel_) return false;

    const auto press = keyPressFor(event->nativeScanCode(), event->key(), event->modifiers().toInt());
    if (!press) return false;
    // The newest overlay takes the keys; without one, the panel's content.
    auto* overlay = root_->topOverlay();
    KeyMan& keyman = overlay ? overlay->keyman() : root_->keyman();
    KeyRoutingInput input;
    input.focusIsEditable = isEditableText(focus);
    input.hasKeyController = true;
    input.topIsSearchView = overlay == nullptr;
    input.state = state_.state();
    input.press = *press;
    switch (routeKey(input)) {
    case KeyRoute::Normal: return false;
    case KeyRoute::TypeToSearch:
        state_.setState(ControlState::input);  // the field takes the focus at once
        typeIntoField(*event);
        return true;
    case KeyRoute::Table:
        if (overlay) return overlayTakesKey(*overlay, focus, *press, *event);
        keyman.handleKey(*press);
        return true;
    }
    return false;
}

void SearchWindowController::typeIntoField(const QKeyEvent& event) {
    auto* field = root_->textInput();
    // The input method saw this key while the grid had the focus and let it pass. Offered again
    // now that the field has it, a pinyin letter starts the composition instead of landing raw.
    if (field->hasFocus() && inputMethod_ && inputMethod_(event)) return;
    QCoreApplication::postEvent(
        field, new QKeyEvent(QEvent::KeyPress, event.key(), event.modifiers(), event.nativeScanCode(),
                             event.nativeVirtualKey(), event.nativeModifiers(), event.text(), event.isAutoRepeat(),
                             static_cast<quint16>(event.count())));
}

}  // namespace tessaly::search
