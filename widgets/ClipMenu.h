#pragma once

#include <QMenu>
#include <QPointer>

#include <functional>

namespace tessaly::widgets {

// The menu the status menu is made of. An open QMenu neither chooses an item that carries a
// submenu nor honours QAction shortcuts; this one:
// - chooses a "choosable" item (setChoosable) on a click or Return even when it has a submenu;
//   hovering or Right opens the submenu as usual;
// - chooses the item whose key equivalent (setKeyEquivalent) is typed with Ctrl, in this menu;
// - while Meta is held shows every item's alternate (setAlternate) in its place; Meta + key
//   chooses the alternate of the item with that key;
// - holds back a rebuild (requestRebuild) while any part of it shows and then runs it once.
// Submenus made for it must have it (or one of its submenus) as parent.
class ClipMenu : public QMenu {
    Q_OBJECT

public:
    explicit ClipMenu(QWidget* parent = nullptr);
    explicit ClipMenu(const QString& title, QWidget* parent = nullptr);

    static void setKeyEquivalent(QAction* action, QChar key);
    static QChar keyEquivalent(const QAction* action);
    // `alternate` is an item of the same menu, hidden until Meta is held.
    static void setAlternate(QAction* primary, QAction* alternate);
    static QAction* alternateOf(const QAction* primary);
    static void setChoosable(QAction* action, bool choosable);
    static bool isChoosable(const QAction* action);
    static void setTextColor(QAction* action, const QColor& color);
    static QColor textColor(const QAction* action);

    // Runs the rebuild at once when no part of the menu shows, else once after the last part
    // hid (a later request replaces a waiting one).
    void requestRebuild(std::function<void()> rebuild);
    bool rebuildPending() const { return static_cast<bool>(pendingRebuild_); }
    // This menu or any submenu below it is visible.
    bool anyPartShows() const;
    bool showsAlternates() const { return showsAlternates_; }

    // Hides the whole chain this menu belongs to, then triggers the item.
    void choose(QAction* action);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void init();
    ClipMenu* topMenu();
    QAction* actionWithKey(QChar key) const;
    void showAlternates(bool on);
    void scheduleRebuildCheck();
    void runRebuildIfHidden();

    std::function<void()> pendingRebuild_;
    bool checkScheduled_ = false;
    bool showsAlternates_ = false;
    bool keepAlternates_ = false;
};

}  // namespace tessaly::widgets
