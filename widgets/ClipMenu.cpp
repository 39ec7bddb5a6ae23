/*
 * Extends a Qt menu with typed keys, alternates, choosable submenu items and postponed rebuilds.
 * The settings of an item live as dynamic properties on its QAction, where the key handling and
 * the menu's style read them. Key and mouse handlers find an action and pass it to choose(), which
 * closes the menus before it triggers. showAlternates() swaps items as Meta goes down or up, and a
 * hide leads to a zero-delay check that runs a waiting rebuild.
 */
#include "widgets/ClipMenu.h"

#include "widgets/ClipMenuStyle.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace tessaly::widgets {

namespace {

constexpr const char* kKeyProperty = "tessalyKeyEquivalent";
constexpr const char* kAlternateProperty = "tessalyAlternate";
constexpr const char* kIsAlternateProperty = "tessalyIsAlternate";
constexpr const char* kChoosableProperty = "tessalyChoosable";
constexpr const char* kColorProperty = "tessalyTextColor";

bool isMetaKey(int key) { return key == Qt::Key_Meta || key == Qt::Key_Super_L || key == Qt::Key_Super_R; }

// The character a key types, for matching key equivalents: digits, lower-case letters and the
// other printable ASCII keys.
QChar characterOf(const QKeyEvent* event) {
    const int key = event->key();
    // Letters come out in lower case whatever Shift does: Key_C is two past Key_A and gives 'c'.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return QChar('a' + (key - Qt::Key_A));
    // Qt numbers these keys by their ASCII codes, so Key_1, 0x31, gives '1'; the space is left
    // out.
    if (key > 0x20 && key < 0x7f) return QChar(key);
    return {};
}

}  // namespace

ClipMenu::ClipMenu(QWidget* parent) : QMenu(parent) { init(); }

ClipMenu::ClipMenu(const QString& title, QWidget* parent) : QMenu(title, parent) { init(); }

void ClipMenu::init() {
    auto* style = new ClipMenuStyle;
    // setStyle() takes no ownership, so the menu becomes the parent that frees the style.
    style->setParent(this);
    setStyle(style);
    setToolTipsVisible(true);
}

// The key must have the form characterOf() yields, 'c' and not 'C', or actionWithKey() will not
// match it.
void ClipMenu::setKeyEquivalent(QAction* action, QChar key) { action->setProperty(kKeyProperty, QString(key)); }

QChar ClipMenu::keyEquivalent(const QAction* action) {
    const QString key = action->property(kKeyProperty).toString();
    return key.isEmpty() ? QChar() : key.front();
}

void ClipMenu::setAlternate(QAction* primary, QAction* alternate) {
    primary->setProperty(kAlternateProperty, QVariant::fromValue<QObject*>(alternate));
    alternate->setProperty(kIsAlternateProperty, true);
    alternate->setVisible(false);
}

QAction* ClipMenu::alternateOf(const QAction* primary) {
    return qobject_cast<QAction*>(primary->property(kAlternateProperty).value<QObject*>());
}

void ClipMenu::setChoosable(QAction* action, bool choosable) { action->setProperty(kChoosableProperty, choosable); }
bool ClipMenu::isChoosable(const QAction* action) { return action->property(kChoosableProperty).toBool(); }
void ClipMenu::setTextColor(QAction* action, const QColor& color) { action->setProperty(kColorProperty, color); }
QColor ClipMenu::textColor(const QAction* action) { return action->property(kColorProperty).value<QColor>(); }

bool ClipMenu::anyPartShows() const {
    if (isVisible()) return true;
    for (const QMenu* menu : findChildren<QMenu*>()) {
        if (menu->isVisible()) return true;
    }
    return false;
}

void ClipMenu::requestRebuild(std::function<void()> rebuild) {
    // A scheduled check means that a part has just hidden and its event may still be running, so
    // the rebuild waits even though nothing shows.
    if (!anyPartShows() && !checkScheduled_) {
        pendingRebuild_ = nullptr;
        rebuild();
        return;
    }
    pendingRebuild_ = std::move(rebuild);
    // Qt keeps one installation per filter object, so repeated requests do not pile up.
    for (QMenu* menu : findChildren<QMenu*>()) menu->installEventFilter(this);  // their hiding too
}

bool ClipMenu::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide && pendingRebuild_) scheduleRebuildCheck();
    return QMenu::eventFilter(watched, event);
}

void ClipMenu::scheduleRebuildCheck() {
    // Closing a chain hides several menus in a row; one check answers for them all.
    if (checkScheduled_) return;
    checkScheduled_ = true;
    // Never inside the hide itself: the menu may still be delivering the event that hid it.
    QTimer::singleShot(0, this, [this] {
        checkScheduled_ = false;
        runRebuildIfHidden();
    });
}

void ClipMenu::runRebuildIfHidden() {
    // The menu may have opened again since the hide; the request then stays, and the next hide
    // schedules another check.
    if (!pendingRebuild_ || anyPartShows()) return;
    // The member is emptied before the call, so that a request the rebuild itself leaves waiting
    // is not wiped afterwards.
    auto rebuild = std::move(pendingRebuild_);
    pendingRebuild_ = nullptr;
    rebuild();
}

// Climbs through all parent widgets, past those that are not menus, and keeps the last ClipMenu it
// met.
ClipMenu* ClipMenu::topMenu() {
    ClipMenu* top = this;
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* menu = qobject_cast<ClipMenu*>(up)) top = menu;
    }
    return top;
}

void ClipMenu::choose(QAction* action) {
    if (!action || !action->isEnabled()) return;
    ClipMenu* top = topMenu();
    for (QMenu* menu : top->findChildren<QMenu*>()) {
        if (menu->isVisible()) menu->hide();
    }
    // Hiding puts the items back, and a hidden item (an alternate) cannot be triggered: keep
    // them as they are until the chosen one ran.
    keepAlternates_ = true;
    top->hide();
    hide();
    keepAlternates_ = false;
    action->trigger();
    // Does the restoring that hideEvent() skipped while keepAlternates_ was set.
    showAlternates(false);
}

// Searches this menu's own items, not its submenus; the first enabled match wins.
QAction* ClipMenu::actionWithKey(QChar key) const {
    for (QAction* action : actions()) {
        // An alternate is reached through its primary item, so it does not match by itself.
        if (action->property(kIsAlternateProperty).toBool()) continue;
        // A clip item hidden behind its alternate reads as disabled, and still has its key.
        const bool enabled = action->isEnabled() || (showsAlternates_ && alternateOf(action));
        if (keyEquivalent(action) == key && enabled) return action;
    }
    return nullptr;
}

void ClipMenu::showAlternates(bool on) {
    if (showsAlternates_ == on) return;
    showsAlternates_ = on;
    for (QAction* action : actions()) {
        if (QAction* alternate = alternateOf(action)) {
            action->setVisible(!on);
            alternate->setVisible(on);
        }
    }
    if (!isVisible() || !screen()) return;
    // The alternates are wider: keep the grown menu on the screen it opened on.
    const QRect available = screen()->availableGeometry();
    QRect frame(pos(), sizeHint());
    // With the screen's right edge at 1919, a menu at 1800 that grows to 200 wide ends at 1999 and
    // is moved to start at 1720.
    if (frame.right() > available.right()) frame.moveRight(available.right());
    if (frame.bottom() > available.bottom()) frame.moveBottom(available.bottom());
    // The left and top edges are settled last, so a menu larger than the screen still shows its
    // top left corner.
    frame.moveLeft(std::max(frame.left(), available.left()));
    frame.moveTop(std::max(frame.top(), available.top()));
    setGeometry(frame);
}

void ClipMenu::keyPressEvent(QKeyEvent* event) {
    if (isMetaKey(event->key())) {
        showAlternates(true);
        return;
    }
    // Shift is left out, so it neither makes nor prevents a match.
    const auto modifiers = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier);
    const QChar character = characterOf(event);
    // Either Ctrl or Meta reaches an item by its key, and Alt rules it out. Meta+C chooses the
    // alternate of the 'c' item if it has one, otherwise the item itself, as Ctrl+C does.
    if (!character.isNull() && (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) &&
        !(modifiers & Qt::AltModifier)) {
        if (QAction* action = actionWithKey(character)) {
            QAction* alternate = alternateOf(action);
            if ((modifiers & Qt::MetaModifier) && alternate) {
                showAlternates(true);  // a hidden item is a disabled one
                choose(alternate);
            } else {
                choose(action);
            }
        }
        return;  // a combination the menu has no item for does nothing
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && activeAction() && activeAction()->menu() &&
        isChoosable(activeAction())) {
        choose(activeAction());
        return;
    }
    QMenu::keyPressEvent(event);
}

void ClipMenu::keyReleaseEvent(QKeyEvent* event) {
    if (isMetaKey(event->key())) {
        showAlternates(false);
        return;
    }
    QMenu::keyReleaseEvent(event);
}

void ClipMenu::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        QAction* action = actionAt(event->position().toPoint());
        // Items without a submenu are left to QMenu, which triggers them on release by itself.
        if (action && action->menu() && isChoosable(action) && action->isEnabled()) {
            choose(action);
            return;
        }
    }
    QMenu::mouseReleaseEvent(event);
}

void ClipMenu::showEvent(QShowEvent* event) {
    // Meta may have gone down before the menu opened, in which case no key press arrives here, so
    // the keyboard state is asked for directly.
    showAlternates(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::MetaModifier));
    QMenu::showEvent(event);
}

void ClipMenu::hideEvent(QHideEvent* event) {
    QMenu::hideEvent(event);
    // Once hidden, the menu may not receive the release of Meta, so the primary items are put back
    // here.
    if (!keepAlternates_) showAlternates(false);
    if (pendingRebuild_) scheduleRebuildCheck();
}

}  // namespace tessaly::widgets
