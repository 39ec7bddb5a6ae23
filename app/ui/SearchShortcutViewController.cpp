/*
 * Gives the search hot key a new combination and hands each change to the ShortcutManager at once,
 * with no separate save step. The constructor builds the recorder first and then calls
 * viewDidLoad(), which needs it to exist. From there the recorder's change handler carries each
 * user edit to the manager, and the button merely closes the window.
 */
#include "app/ui/SearchShortcutViewController.h"

#include "app/hotkeys/ShortcutManager.h"
#include "app/ui/ShortcutRecorder.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

SearchShortcutViewController::SearchShortcutViewController(ShortcutManager& manager, QWidget* parent)
    : QWidget(parent), manager_(manager) {
    setWindowTitle(QStringLiteral("搜索快捷键"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("打开搜索面板："), this));
    // The main combination is fetched anew at each judged key press, so a change made to it while
    // this window is open still counts.
    shortcutView_ = new ShortcutRecorder(
        manager_.registry(), [this] { return manager_.shortcutForName(ShortcutManager::kMainName); }, this);
    row->addWidget(shortcutView_, 1);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* doneButton = new QPushButton(QStringLiteral("完成"), this);
    doneButton->setDefault(true);
    doneButton->setAutoDefault(true);
    buttons->addWidget(doneButton);
    layout->addLayout(buttons);
    connect(doneButton, &QPushButton::clicked, this, &SearchShortcutViewController::done);
    viewDidLoad();
}

void SearchShortcutViewController::viewDidLoad() {
    shortcutView_->setValue(manager_.shortcutForName(ShortcutManager::kSearchName));
    shortcutView_->setChangeHandler([this](const std::optional<platform::KeyCombination>& value) {
        if (value) {
            manager_.registerHotKey(*value, ShortcutManager::kSearchName);
            manager_.saveShortcut(*value, ShortcutManager::kSearchName);
        } else {
            manager_.offShortcut(ShortcutManager::kSearchName);
        }
    });
}

void SearchShortcutViewController::done() {
    // window() is the topmost ancestor, so an embedded view closes its whole enclosing window.
    if (QWidget* w = window()) w->close();
}

}  // namespace tessaly
