/*
 * Answers the search view's signals: the constructor ties them to methods that open an overlay,
 * pop up a menu or change a record's favourite mark. Plug-in text comes either from the input
 * field or from the stored clip, depending on the control state, and then passes through a menu
 * item to runPlugin, which closes the window, processes the text and pastes the result. Menus go
 * through popUp, which keeps the shared menu_showed flag true while one is open, and menuClosed
 * hands the focus back. Work that may end late holds guarded pointers, since cells and this object
 * can be gone by then.
 */
#include "search/ui/SearchPanelActions.h"

#include "capture/ClipController.h"
#include "capture/PluginTextProcessor.h"
#include "capture/ServiceCalls.h"
#include "capture/SyncCalls.h"
#include "core/Clock.h"
#include "platform/KeyCombination.h"
#include "search/PluginMenuModel.h"
#include "search/SearchDataManager.h"
#include "search/SearchFavourites.h"
#include "search/SearchShellCalls.h"
#include "search/SearchTips.h"
#include "search/ui/ConfirmViewController.h"
#include "search/ui/SearchCollectionView.h"
#include "search/ui/SearchItemCell.h"
#include "search/ui/SearchLoadingViewController.h"
#include "search/ui/SearchMenuIcons.h"
#include "search/ui/SearchPluginMenuItem.h"
#include "search/ui/SearchPreviewController.h"
#include "search/ui/SearchRowCell.h"
#include "search/ui/SearchTextField.h"
#include "search/ui/SearchTipBarView.h"
#include "search/ui/SearchViewController.h"
#include "search/ui/SearchWebViewController.h"
#include "store/files/ClipFileManager.h"
#include "store/history/HistoryModel.h"
#include "store/settings/ConfigureManager.h"
#include "widgets/ClipMenu.h"
#include "widgets/FocusControl.h"

#include <QTimer>

namespace tessaly::search {

namespace {

// A search from position 0 backwards tests the start only, so "text/plain" matches and "rich-text"
// does not. A record without a type is not text.
bool isTextClip(const HistoryModel& record) { return record.type() && record.type()->rfind("text", 0) == 0; }

}  // namespace

// The aggregate is filled in member order. Login state and time are passed as functions, so they
// are asked at each use and not frozen here.
SearchPanelActions::Collaborators SearchPanelActions::defaults(ClipController& clips) {
    return {clips,
            ServiceCalls::shared(),
            SyncCalls::shared(),
            PluginTextProcessor::shared(),
            [] { return ConfigureManager::sharedInstance().isLogined(); },
            [] {
                return static_cast<std::int64_t>(
                    std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count());
            }};
}

// The view is the Qt parent, so this object is deleted with it at the latest. Each connection has
// this object as its context and ends with it; the state is held by reference and must live as
// long.
SearchPanelActions::SearchPanelActions(SearchViewController& view, SearchDataManager& state,
                                       Collaborators collaborators)
    : QObject(&view), view_(view), state_(state), c_(std::move(collaborators)) {
    connect(&view, &SearchViewController::shortcutHelpRequested, this, [this] { showShortcutHelp(); });
    connect(&view, &SearchViewController::previewRequested, this,
            [this](std::shared_ptr<HistoryModel> record) { preview(std::move(record)); });
    connect(&view, &SearchViewController::pluginMenuRequested, this,
            [this](std::shared_ptr<HistoryModel> record, SearchItemCell* cell) {
                showPluginMenu(std::move(record), cell);
            });
    connect(&view, &SearchViewController::syncMenuRequested, this, [this](QPoint anchor) { showSyncMenu(anchor); });
    connect(&view, &SearchViewController::favouriteToggleRequested, this,
            [this](std::shared_ptr<HistoryModel> record, SearchItemCell* cell) {
                toggleFavourite(std::move(record), cell);
            });
}

SearchPanelActions::~SearchPanelActions() = default;

bool SearchPanelActions::showShortcutHelp() {
    SearchWebViewController::showPage("shortcut.html", &view_);
    return true;
}

void SearchPanelActions::preview(std::shared_ptr<HistoryModel> record) {
    if (!record) return;
    // The overlay's closures may be called after this object is gone; the guarded pointer turns
    // such a call into nothing.
    QPointer<SearchPanelActions> self(this);
    auto* overlay = new SearchPreviewController(std::move(record), {c_.clips, c_.plugins, state_,
                                                                    [self] {
                                                                        if (self && self->view_.closeWindow)
                                                                            self->view_.closeWindow();
                                                                    },
                                                                    [self](std::shared_ptr<HistoryModel> clip) {
                                                                        if (self)
                                                                            self->view_.confirmDelete(std::move(clip));
                                                                    },
                                                                    &view_});
    view_.presentViewController(overlay);
}

void SearchPanelActions::toggleFavourite(std::shared_ptr<HistoryModel> record, SearchItemCell* cell) {
    if (!record) return;
    QPointer<SearchItemCell> guardedCell(cell);
    // A missing mark, 0 and a negative time all count as unmarked: a record holding -1700000000
    // from removeFavourite is marked again here, while 1700000000 leads to the question.
    if (record->favourite().value_or(0) < 1) {
        markFavourite(*record, c_.now());
    } else {
        auto* confirm = new ConfirmViewController(QStringLiteral("确认取消收藏?"));
        QPointer<SearchPanelActions> self(this);
        // The closure shares ownership of the record, but only watches the cell, which may be
        // deleted while the question is open.
        confirm->confirmBlock = [self, record, guardedCell] {
            if (self) self->removeFavourite(record, guardedCell.data());
        };
        view_.presentViewController(confirm);
    }
    // Both paths come here. On the unmarking path the record itself is changed by removeFavourite,
    // called from the confirm block.
    writeFavouriteToRows(*record);
    c_.sync.favouriteProcess();
    QTimer::singleShot(0, this, [] { SearchShellCalls::rebuildStatusMenu().run(); });
    if (guardedCell) guardedCell->setHistory(record);
}

// Without a login the mark is removed locally and the cell redrawn at once. With one, the request
// goes to the service behind the loading overlay, and the cell is redrawn when the answer comes.
void SearchPanelActions::removeFavourite(std::shared_ptr<HistoryModel> record, SearchItemCell* cell) {
    if (!record) return;
    QPointer<SearchItemCell> guardedCell(cell);
    const std::int64_t now = c_.now();
    if (!c_.isLogined()) {
        unmarkLocally(*record, now);
        if (guardedCell) guardedCell->setHistory(record);
        QTimer::singleShot(0, this, [] { SearchShellCalls::rebuildStatusMenu().run(); });
        return;
    }
    // An unmarked record keeps the time as a negative number: at 1700000000 it gets -1700000000.
    // The time was read once above, so the copy sent out and the record in memory carry the same
    // value.
    HistoryModel copy = record->copy();
    copy.set_favourite(-now);
    record->set_favourite(-now);
    showLoading();
    QPointer<SearchPanelActions> self(this);
    c_.service.setFavourite(copy, [self, record, guardedCell](const ServiceAnswer&) {
        // The overlay comes off before the cell is tested; otherwise a deleted cell would leave
        // the panel covered. The answer's content is not used: the record is fetched again and
        // shown only if it still exists.
        if (self) self->hideLoading();
        if (!guardedCell) return;
        record->fetch();
        if (record->isExist()) guardedCell->setHistory(record);
    });
}

void SearchPanelActions::showPluginMenu(std::shared_ptr<HistoryModel> record, SearchItemCell* cell) {
    // A call with a cell is about that clip, so the state changes before it is tested below; in
    // the input state the typed text would be taken instead.
    if (cell) state_.setState(ControlState::select);
    QPoint anchor = view_.tipBar()->tipFrame(SearchTipType::plugin, &view_);
    QString text;
    if (state_.state() == ControlState::input) {
        text = view_.textInput()->text();
        // Below the field, as the chips' menus open below their chips: the typed text stays in view.
        const QRect field = view_.textInput()->geometry();
        anchor = QPoint(field.x(), field.y() + field.height());
    } else {
        // The text is looked up by the file hash, so without a text type and a hash no menu opens.
        if (!record || !isTextClip(*record) || !record->file_hash()) return;
        QWidget* item = cell;
        if (!item) {
            auto* grid = view_.collectionView();
            // The row can be null and a negative selectedItem means no item; in both cases the
            // anchor stays at the plug-in chip.
            if (auto* row = grid->cellForRow(grid->selectedRow()); row && row->selectedItem() >= 0) {
                item = row->item(row->selectedItem());
            }
        }
        // Below the item, never over the clip it acts on.
        if (item) {
            // Both corners are taken in window coordinates and subtracted, because popUp expects a
            // point in the view. An item whose lower left corner is at (120, 300), with the view
            // at (0, 40), gives (120, 260).
            anchor = item->mapTo(view_.window(), QPoint(0, item->height())) - view_.mapTo(view_.window(), QPoint(0, 0));
        }
        const auto stored = ClipFileManager::sharedInstance().getStringWithMd5(*record->file_hash());
        if (!stored) return;
        text = QString::fromStdString(*stored);
    }
    popUp(pluginMenu(text), anchor);
}

QMenu* SearchPanelActions::pluginMenu(const QString& text) {
    auto* menu = new widgets::ClipMenu(&view_);
    auto* title = menu->addAction(menuTitle(text));
    // Disabled, the first entry serves as a heading and cannot be triggered.
    title->setEnabled(false);
    menu->addSeparator();
    for (const auto& entry : pluginMenuEntries(c_.plugins.listPlugins())) {
        auto* item = new SearchPluginMenuItem(menuItemText(entry.title, entry.key), menu);
        item->text = text;
        item->setIcon(searchMenuIcon(SearchMenuIcon::extension));
        item->setToolTip(entry.toolTip);
        item->setData(QString::fromStdString(entry.bundleId));
        if (entry.key) widgets::ClipMenu::setKeyEquivalent(item, *entry.key);
        // The closure holds copies of the id and the text, since the loop's entry ends here and
        // the menu may be deleted before the action runs.
        const std::string bundleId = entry.bundleId;
        connect(item, &QAction::triggered, this, [this, bundleId, text] {
            // Waiting one turn lets the menu finish handling the click before runPlugin closes the
            // window.
            QTimer::singleShot(0, this, [this, bundleId, text] { runPlugin(bundleId, text); });
        });
        menu->addAction(item);
    }
    menu->setToolTipsVisible(true);
    return menu;
}

void SearchPanelActions::runPlugin(const std::string& bundleId, const QString& text) {
    // The window closes first, so the panel goes away even when the plug-in is missing or yields
    // nothing.
    if (view_.closeWindow) view_.closeWindow();
    const auto plugin = findPlugin(c_.plugins, bundleId);
    if (!plugin) return;  // removed since the menu was made
    const auto result = c_.plugins.processText(text.toStdString(), *plugin->plugin);
    // No result or an empty one leaves the clipboard untouched and pastes nothing.
    if (!result || result->empty()) return;
    c_.clips.sendToClipboard(*result, false);
    c_.clips.paste();
}

void SearchPanelActions::showSyncMenu(QPoint anchor) { popUp(syncMenu(), anchor); }

// The second label follows the favourite state when the menu is built, while syncAll reads that
// state again when it runs. Each key is used twice, in the label and as the key equivalent, and
// the two must agree.
QMenu* SearchPanelActions::syncMenu() {
    auto* menu = new widgets::ClipMenu(&view_);
    auto* fast = menu->addAction(searchMenuIcon(SearchMenuIcon::sync),
                                 menuItemText(QStringLiteral("快速同步"), QChar::fromLatin1(kMenuKeys[0])));
    fast->setToolTip(QStringLiteral("快速同步云端近期数据"));
    widgets::ClipMenu::setKeyEquivalent(fast, QChar::fromLatin1(kMenuKeys[0]));
    connect(fast, &QAction::triggered, this, [this] { syncFast(); });
    auto* all = menu->addAction(searchMenuIcon(SearchMenuIcon::cloudDownload),
                                menuItemText(state_.favourite() ? QStringLiteral("从云端同步所有记录(收藏)")
                                                                : QStringLiteral("从云端同步所有记录"),
                                             QChar::fromLatin1(kMenuKeys[1])));
    widgets::ClipMenu::setKeyEquivalent(all, QChar::fromLatin1(kMenuKeys[1]));
    connect(all, &QAction::triggered, this, [this] { syncAll(); });
    menu->setToolTipsVisible(true);
    return menu;
}

void SearchPanelActions::syncFast() { SearchShellCalls::quickSync().run(); }

void SearchPanelActions::syncAll() {
    c_.sync.syncWithType(state_.favourite() ? kSyncTypeFavourite : kSyncTypeNonFavourite);
}

// The point is in view coordinates. The signals are connected before popup, which emits
// aboutToShow itself. As popup returns at once, the menu deletes itself on closing, and shownMenu_
// then becomes null.
void SearchPanelActions::popUp(QMenu* menu, QPoint inView) {
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu, &QMenu::aboutToShow, this, [this] { state_.menu_showed = true; });
    connect(menu, &QMenu::aboutToHide, this, [this] { menuClosed(); });
    shownMenu_ = menu;
    menu->popup(view_.mapToGlobal(inView));
}

// Focus returns to the control that fits the state, the field for input and otherwise the grid, so
// that typing goes on there. A control that already has it is left alone.
void SearchPanelActions::menuClosed() {
    state_.menu_showed = false;
    auto* field = view_.textInput();
    if (state_.state() == ControlState::input) {
        if (!field->hasFocus()) widgets::focusControl(&view_, field);
    } else if (!view_.collectionView()->hasFocus()) {
        view_.collectionView()->setFocus(Qt::OtherFocusReason);
    }
}

// The test keeps an overlay that is already up from being presented twice; hideLoading tests the
// same way, so calling it with nothing shown does no harm.
void SearchPanelActions::showLoading() {
    auto* loading = view_.loadingViewController();
    if (!view_.presents(loading)) view_.presentViewController(loading);
}

void SearchPanelActions::hideLoading() {
    auto* loading = view_.loadingViewController();
    if (view_.presents(loading)) view_.dismissViewController(loading);
}

}  // namespace tessaly::search
