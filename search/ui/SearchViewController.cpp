/*
 * Runs the search panel: the field's text and the favourites filter decide the rows in results_,
 * the grid shows them, and keys, clicks and chips act on the clips. Switching between typing and
 * browsing goes through state_, whose watchers call back here to move the focus and refresh the
 * tip bar. Keys pressed in the field pass fieldKey and, if not settled there, the table built by
 * registerKeys; chips reach the same actions through runAction. Overlays form a stack with the
 * last presented one on top. Work that must follow the current event is put off one turn with
 * later.
 */
#include "search/ui/SearchViewController.h"

#include "capture/ClipController.h"
#include "capture/ServiceCalls.h"
#include "core/Notifications.h"
#include "platform/KeyCombination.h"
#include "platform/KeyTable.h"
#include "platform/NotificationCenter.h"
#include "search/KeyRouting.h"
#include "search/SearchPanelKeys.h"
#include "search/SearchPaste.h"
#include "search/ui/BaseSearchOverlyViewController.h"
#include "search/ui/ConfirmViewController.h"
#include "search/ui/SearchCollectionView.h"
#include "search/ui/SearchItemCell.h"
#include "search/ui/SearchLoadingViewController.h"
#include "search/ui/SearchPanelActions.h"
#include "search/ui/SearchRowCell.h"
#include "search/ui/SearchTextField.h"
#include "search/ui/SearchTipBarView.h"
#include "store/files/ClipFileManager.h"
#include "widgets/DefaultAnimator.h"
#include "widgets/FocusControl.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace tessaly::search {

namespace {

using platform::modifier::kCommand;
constexpr int kFieldHeight = 40;
constexpr int kMargin = 10;

// One turn later on the GUI thread, while the receiver lives.
void later(QObject* receiver, std::function<void()> block) { QTimer::singleShot(0, receiver, std::move(block)); }

}  // namespace

SearchViewController::SearchViewController(SearchDataManager& state, SearchSource source, ClipController& clips,
                                           QWidget* parent)
    : QWidget(parent),
      state_(state),
      results_(std::move(source)),
      clips_(clips),
      textInput_(new SearchTextField(this)),
      collectionView_(new SearchCollectionView(state, this)),
      tipBar_(new SearchTipBarView(state, this)) {
    QFont font = textInput_->font();
    font.setPixelSize(kFieldHeight / 10 * 8);
    textInput_->setFont(font);
    textInput_->textChanged = [this](const QString& text) { searchTextChanged(text); };
    textInput_->keyHook = [this](QKeyEvent* event) { return fieldKey(event); };

    // The grid asks for the row count, has a cell filled for a row, and has a cell's clicks wired
    // up. results_ is asked with the filter of that moment, so a filter change needs a reload of
    // the grid to show.
    collectionView_->setDataSource({
        [this] { return results_.rowCount(state_.favourite()); },
        [this](SearchRowCell& cell, std::int64_t row) { cell.setDataArray(results_.row(row, state_.favourite())); },
        [this](SearchRowCell& cell) {
            cell.itemClicked = [this](SearchRowCell& clicked, int) {
                // Uses the row the cell shows at the time of the click, since cells are handed out
                // again for other rows.
                collectionView_->selectRow(clicked.row);
                if (state_.state() != ControlState::select) state_.setState(ControlState::select);
            };
            cell.itemDoubleClicked = [this](SearchRowCell&, int) {
                // The first click of the double click selected the clip.
                copySelectedToClipboard();
                if (closeWindow) closeWindow();
                clips_.paste();
            };
            cell.itemButtonClicked = [this](ItemButton button, SearchItemCell& item) {
                itemButtonClicked(button, item);
            };
        },
    });
    registerKeys();
    tipBar_->addTips(panelTipsAtLoad());
    tipBar_->selectedBlock() = [this](SearchTipType type) { return tipSelected(type); };
    actions_ = new SearchPanelActions(*this, state_, SearchPanelActions::defaults(clips_));

    auto& center = platform::NotificationCenter::defaultCenter();
    QPointer<SearchViewController> self(this);
    // DATA_CHANGED also comes from other threads: every observer hops to the GUI thread.
    const auto onGui = [self](void (SearchViewController::*member)()) {
        return [self, member](const platform::Notification&) {
            QMetaObject::invokeMethod(
                self.data() ? static_cast<QObject*>(self.data()) : QCoreApplication::instance(),
                [self, member] {
                    // The panel may be destroyed between posting and running, so self is checked
                    // again on the GUI thread.
                    if (self) (self.data()->*member)();
                },
                Qt::QueuedConnection);
        };
    };
    observers_.push_back(center.addObserver(kDataChangedNotification, onGui(&SearchViewController::dataChanged)));
    observers_.push_back(
        center.addObserver(kFileDownloadDoneNotification, onGui(&SearchViewController::reloadResultsKeepingSelection)));
    observers_.push_back(center.addObserver(kAllFileDownloadDoneNotification,
                                            onGui(&SearchViewController::reloadResultsKeepingSelection)));
    state_.addStateWatcher(this);
    state_.addFavouriteWatcher(this);
    state_.addHistoryWatcher(this);
}

SearchViewController::~SearchViewController() {
    for (const auto& overlay : overlays_) {
        // self in the handlers still points to this panel while the destructor runs, so they are
        // cleared before an overlay can call back into it.
        if (overlay) overlay->dismissHandler = nullptr;
    }
    for (const auto token : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
}

void SearchViewController::registerKeys() {
    // The default table's keys without a chip, then the panel's own, then every key a chip names.
    keyman_.addKey(0, key::kReturn, [this](const KeyPress*) { return pasteSelected(); });
    // A null press is refused by the arrows and by Command with K, J, H and L, while the other
    // bindings act without looking at it.
    keyman_.addKey(0, key::kUp, [this](const KeyPress* e) { return e && forwardVerticalKey(-1); });
    keyman_.addKey(0, key::kDown, [this](const KeyPress* e) { return e && forwardVerticalKey(1); });
    keyman_.addKey(0, key::kLeft, [this](const KeyPress* e) { return e && forwardHorizontalKey(-1, false); });
    keyman_.addKey(0, key::kRight, [this](const KeyPress* e) { return e && forwardHorizontalKey(1, false); });
    keyman_.addKey(kCommand, key::kK, [this](const KeyPress* e) { return e && moveRowSelection(-1); });
    keyman_.addKey(kCommand, key::kJ, [this](const KeyPress* e) { return e && moveRowSelection(1); });
    keyman_.addKey(kCommand, key::kH, [this](const KeyPress* e) { return e && moveItemSelection(-1); });
    keyman_.addKey(kCommand, key::kL, [this](const KeyPress* e) { return e && moveItemSelection(1); });

    // The keypad's Enter is a newline too: it pastes as Return does.
    keyman_.addKey(0, key::kKeypadEnter, [this](const KeyPress*) { return pasteSelected(); });
    keyman_.addKey(0, key::kSlash, [this](const KeyPress*) { return activateSearch(); });
    const std::uint16_t columns[] = {key::kY, key::kU, key::kI, key::kO, key::kP};
    for (int i = 0; i < 5; ++i) {
        keyman_.addKey(kCommand, columns[i], [this, i](const KeyPress*) { return pasteColumn(i); });
    }

    // Each answers handled, also when no clip is selected and nothing happens.
    for (const auto& shortcut : panelShortcuts()) {
        keyman_.addKey(shortcut.modifiers, shortcut.keyCode, [this, action = shortcut.action](const KeyPress*) {
            runAction(action);
            return true;
        });
    }
}

void SearchViewController::runAction(PanelAction action) {
    // The selected clip can be null. confirmDelete, previewSelected and exportSelected then do
    // nothing; pluginMenuRequested is still emitted, so its receivers get the null.
    switch (action) {
    case PanelAction::activateSearch: activateSearch(); break;
    case PanelAction::confirmDelete: confirmDelete(state_.history()); break;
    case PanelAction::preview: previewSelected(); break;
    case PanelAction::toggleFavourites: toggleFavouriteFilter(); break;
    case PanelAction::pluginMenu: showPluginMenu(state_.history(), nullptr); break;
    case PanelAction::exportClip: exportSelected(); break;
    case PanelAction::syncMenu: showSyncMenu(); break;
    case PanelAction::showShortcutHelp: showShortcutHelp(); break;
    case PanelAction::cancel: cancel(); break;
    case PanelAction::toggleState: toggleState(); break;
    }
}

bool SearchViewController::fieldHasFocus() const { return textInput_->hasFocus(); }

// The field's commands (Return, Tab, Escape, Right at the end of the text), then every key with
// Ctrl, Alt or Meta, the arrows and the function keys through the key table.
bool SearchViewController::fieldKey(QKeyEvent* event) {
    const auto press = keyPressFor(event->nativeScanCode(), event->key(), event->modifiers().toInt());
    if (!press) return false;
    const auto modifiers = platform::bindingModifiers(press->modifierFlags);
    if (modifiers == 0) {
        switch (press->keyCode) {
        case key::kReturn:
        case key::kKeypadEnter: return pasteSelected();
        case key::kTab: return toggleState();
        case key::kEscape: return cancel();
        case key::kRight:
            // With abc in the field, Right at caret 3 goes to browsing; at caret 2, or with text
            // selected, the key is left to the field.
            if (textInput_->cursorPosition() == textInput_->text().size() && !textInput_->hasSelectedText()) {
                state_.setState(ControlState::select);
                later(this, [this] { moveItemSelection(1); });
                return true;
            }
            return false;
        case key::kLeft: return false;  // the caret moves
        default: break;
        }
    }
    if (topOverlay()) return false;
    // Other plain keys are typed, even where keyman_ has a binding for them: a plain k is text,
    // while Command and K moves the row selection.
    const bool offered = (modifiers & (kCommand | platform::modifier::kOption | platform::modifier::kControl)) != 0 ||
                         press->keyCode == key::kUp || press->keyCode == key::kDown || press->keyCode >= 96;
    return offered && keyman_.handleKey(*press);
}

void SearchViewController::reloadResults() {
    collectionView_->reloadData();
    // Selects in a later turn, once the caller has finished its own changes to state and text.
    later(this, [this] {
        collectionView_->selectRow(0);
        collectionView_->scrollToTop();
    });
}

void SearchViewController::reloadResultsKeepingSelection() { collectionView_->reloadData(); }

void SearchViewController::resetOnClose() {
    // Order matters: a delivery due within 0.1 s would start a search on the closed panel, and the
    // grid reads results_, so the text is cleared before the reload. Clearing the field delivers
    // nothing.
    textInput_->cancelPendingDelivery();
    results_.clearText();
    collectionView_->reloadData();
    textInput_->clear();
    state_.resetState();
}

void SearchViewController::searchTextChanged(const QString& text) {
    switch (results_.textChanged(text.toStdString())) {
    case TextChange::Reload:
        // Reload goes back to the first column and selects no row itself; ReloadFromTop selects
        // row 0 and leaves the column alone.
        state_.column = 0;
        collectionView_->reloadData();
        break;
    case TextChange::Nothing: break;
    case TextChange::ReloadFromTop: reloadResults(); break;
    }
}

void SearchViewController::dataChanged() {
    // Ends a search in progress. The pending delivery goes first, or the old text would be
    // searched again after results_ was cleared.
    textInput_->cancelPendingDelivery();
    textInput_->clear();
    results_.clearText();
    collectionView_->reloadData();
}

void SearchViewController::stateChanged(ControlState state) {
    if (state == ControlState::input) {
        // Hidden while browsing, and a hidden field takes no focus: the key that switches to
        // typing finds it focused.
        textInput_->show();
        widgets::focusControl(this, textInput_);
        later(this, [this] {
            // Asked again, as the state, the focus or the overlays may have changed since; an
            // overlay on top keeps the focus.
            if (state_.state() == ControlState::input && !fieldHasFocus() && !topOverlay()) {
                widgets::focusControl(this, textInput_);
            }
            // The tips go in before the layout, which takes the bar's width from them.
            tipBar_->setTips(panelTipsForState(ControlState::input));
            layoutTipBar();
        });
    } else {
        later(this, [this] {
            if (!topOverlay()) focusResults();
            tipBar_->setTips(panelTipsForState(ControlState::select));
            layoutTipBar();
        });
    }
    update();
}

void SearchViewController::focusResults() {
    if (state_.state() == ControlState::input) return;
    if (!collectionView_->hasFocus()) collectionView_->setFocus(Qt::OtherFocusReason);
}

void SearchViewController::favouriteChanged() {
    tipBar_->reloadData();
    update();
    // In a search the filter gives a new result list, so the column starts over. Without one the
    // column is kept, and row 0 is chosen one turn later if no row is selected by then.
    if (results_.lastText()) {
        state_.column = 0;
        collectionView_->reloadData();
    } else {
        collectionView_->reloadData();
        later(this, [this] {
            if (collectionView_->selectedRow() < 0) collectionView_->selectRow(0);
        });
    }
    if (state_.state() == ControlState::input && !fieldHasFocus()) widgets::focusControl(this, textInput_);
}

bool SearchViewController::forwardVerticalKey(int delta) {
    if (!textInput_->markedText().isEmpty()) return false;  // an input method is composing
    // The first arrow while typing does two things: it switches to browsing and moves the row
    // selection by one.
    if (state_.state() == ControlState::input) state_.setState(ControlState::select);
    collectionView_->moveSelection(delta);
    return true;
}

bool SearchViewController::forwardHorizontalKey(int delta, bool fromField) {
    // The caret keeps Left and Right while the field has the focus; moveItemSelection, bound to
    // Command with H and L, moves the item even then.
    if (fromField || fieldHasFocus()) return false;
    if (auto* row = collectionView_->cellForRow(collectionView_->selectedRow())) row->moveItemSelection(delta);
    return true;
}

bool SearchViewController::moveRowSelection(int delta) {
    if (state_.state() == ControlState::input) state_.setState(ControlState::select);
    collectionView_->moveSelection(delta);
    return true;
}

bool SearchViewController::moveItemSelection(int delta) {
    if (state_.state() == ControlState::input) state_.setState(ControlState::select);
    if (auto* row = collectionView_->cellForRow(collectionView_->selectedRow())) row->moveItemSelection(delta);
    return true;
}

bool SearchViewController::toggleState() {
    state_.setState(state_.state() == ControlState::select ? ControlState::input : ControlState::select);
    return true;
}

bool SearchViewController::activateSearch() {
    if (state_.state() == ControlState::select) {
        // The switch waits a turn, so the key press that asked for it is over before the field
        // takes the focus. On return the state is still select.
        later(this, [this] { state_.setState(ControlState::input); });
    }
    return true;
}

bool SearchViewController::cancel() {
    // Leaves in two steps: the first cancel while typing drops the search and goes to browsing,
    // the next one closes the window.
    if (state_.state() == ControlState::input) {
        textInput_->cancelPendingDelivery();
        textInput_->clear();
        results_.clearText();
        state_.setState(ControlState::select);
        reloadResults();
    } else if (closeWindow) {
        closeWindow();
    }
    return true;
}

void SearchViewController::copySelectedToClipboard() {
    // The member hides the free function of the same name, so the namespace has to be spelled out.
    search::copySelectedToClipboard(state_.history().get(), clips_);
}

bool SearchViewController::pasteSelected() {
    // The copy comes first, because closing can reset the state that holds the selected clip; the
    // paste follows once closeWindow has returned.
    copySelectedToClipboard();
    if (closeWindow) closeWindow();
    clips_.paste();
    return true;
}

bool SearchViewController::pasteColumn(int index) {
    auto* row = collectionView_->cellForRow(collectionView_->selectedRow());
    // A short last row has no clip under the key: nothing is pasted and the column stays.
    if (!row || index < 0 || static_cast<std::size_t>(index) >= row->dataArray().size()) return true;
    // selectItem makes the clip under the key the selected one, which pasteSelected then reads. In
    // a row of three clips, index 2 gets here and index 3 does not.
    row->selectItem(index);
    return pasteSelected();
}

void SearchViewController::toggleFavouriteFilter() { state_.setFavourite(!state_.favourite()); }

void SearchViewController::resizeEvent(QResizeEvent*) {
    textInput_->setGeometry(kMargin, kMargin, width() - 2 * kMargin, kFieldHeight);
    const int top = kMargin * 2 + kFieldHeight;
    // The grid starts one item spacing further left, at 2, and still ends at the right margin: a
    // panel 600 wide gives it a width of 588, up to 590. top is 60.
    collectionView_->setGeometry(kMargin - SearchRowCell::kItemSpacing, top,
                                 width() - 2 * kMargin + SearchRowCell::kItemSpacing, height() - top - kMargin);
    // The first layout chooses browsing, which places the tip bar.
    if (state_.state() == ControlState::none) {
        state_.setState(ControlState::select);
    } else {
        layoutTipBar();
    }
    for (const auto& overlay : overlays_) {
        if (overlay) overlay->setGeometry(rect());
    }
}

void SearchViewController::layoutTipBar() {
    // Over the field: in the select state it takes the field's place, while typing it sits at
    // the field's right end, as wide as its chips.
    const QRect field = textInput_->geometry();
    const int height = field.height() - 8;
    textInput_->show();
    int width = field.width();
    if (state_.state() == ControlState::select) {
        textInput_->hide();
    } else {
        tipBar_->reloadData();
        width = tipBar_->contentWidth();
    }
    // Typed text never runs under the chips.
    textInput_->setTextMargins(0, 0, state_.state() == ControlState::select ? 0 : width + 8, 0);
    // right() is the last pixel inside the field, hence the 1. A field at 10, 580 wide, and chips
    // of 200 give x = 386, so the bar ends 4 before the field does.
    const int x = field.right() + 1 - 4 - width;
    const int y = field.y() + (field.height() - height) / 2;
    tipBar_->setGeometry(x, y, width, height);
    // An unchanged geometry sends no resize, so the chips are laid out here in any case.
    tipBar_->reloadData();
    tipBar_->raise();
    tipBar_->show();
}

void SearchViewController::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xEC, 0xEE, 0xF1));
    // The same rectangle as the field's, so the strip stays white while the field is hidden.
    painter.fillRect(QRect(kMargin, kMargin, width() - 2 * kMargin, kFieldHeight), Qt::white);
}

bool SearchViewController::showShortcutHelp() {
    emit shortcutHelpRequested();
    return true;
}

void SearchViewController::previewSelected() {
    if (const auto record = state_.history()) emit previewRequested(record);
}

void SearchViewController::exportSelected() {
    if (const auto record = state_.history()) ClipFileManager::sharedInstance().save(*record);
}

void SearchViewController::showPluginMenu(std::shared_ptr<HistoryModel> record, SearchItemCell* cell) {
    emit pluginMenuRequested(std::move(record), cell);
}

void SearchViewController::showSyncMenu() {
    emit syncMenuRequested(tipBar_->tipFrame(SearchTipType::cloud_sync, this));
}

bool SearchViewController::tipSelected(SearchTipType type) {
    // A chip runs what its key runs; only the favourites chip stays selected, while the filter is on.
    if (const auto* shortcut = panelShortcutForTip(type)) runAction(shortcut->action);
    // Read after the action, so a click on the favourites chip answers with the filter's new
    // value.
    return type == SearchTipType::show_favs && state_.favourite();
}

void SearchViewController::itemButtonClicked(ItemButton button, SearchItemCell& cell) {
    // Acts on the clip whose button was clicked, which need not be the selected one; a cell with
    // no clip does nothing.
    const auto record = cell.history();
    if (!record) return;
    switch (button) {
    case ItemButton::preview: emit previewRequested(record); break;
    case ItemButton::favourite:
    case ItemButton::favouriteFill: emit favouriteToggleRequested(record, &cell); break;
    case ItemButton::plugin: showPluginMenu(record, &cell); break;
    case ItemButton::delete_: confirmDelete(record); break;
    }
}

void SearchViewController::confirmDelete(std::shared_ptr<HistoryModel> record) {
    if (!record) return;
    auto* confirm = new ConfirmViewController(QStringLiteral("确认删除? 删除后无法恢复"));
    QPointer<SearchViewController> self(this);
    // Holds the record itself, so the clip that was asked about is deleted even if the selection
    // has moved since.
    confirm->confirmBlock = [self, record] {
        if (self) self->deleteHistory(record);
    };
    presentViewController(confirm);
}

void SearchViewController::deleteHistory(std::shared_ptr<HistoryModel> record) {
    if (!record) return;
    // Walks a copy, because dismissViewController takes entries out of overlays_. A confirmation
    // stays up, as this is called from its confirmBlock.
    for (auto* overlay : overlays()) {
        if (!qobject_cast<ConfirmViewController*>(overlay) && overlay != loadingVC_.get()) {
            dismissViewController(overlay);
        }
    }
    auto* loading = loadingViewController();
    // The loading overlay is one object used again, and it may still be up from an earlier
    // deletion.
    if (!presents(loading)) presentViewController(loading);
    QPointer<SearchViewController> self(this);
    ServiceCalls::shared().deleteClip(*record, [self] {
        if (!self) return;
        self->collectionView_->reloadData();
        if (self->presents(self->loadingVC_.get())) self->dismissViewController(self->loadingVC_.get());
    });
}

SearchLoadingViewController* SearchViewController::loadingViewController() {
    // Made on first use and owned here, which is why dismissViewController does not delete it.
    if (!loadingVC_) loadingVC_ = std::make_unique<SearchLoadingViewController>();
    return loadingVC_.get();
}

void SearchViewController::presentViewController(BaseSearchOverlyViewController* overlay) {
    // Overlays other than the loading one are deleted by dismissViewController, so a caller gives
    // its overlay away here. Presenting one already shown does nothing.
    if (!overlay || presents(overlay)) return;
    // An overlay deleted elsewhere leaves a null pointer in the list.
    std::erase_if(overlays_, [](const auto& shown) { return !shown; });
    overlays_.emplace_back(overlay);
    QPointer<SearchViewController> self(this);
    overlay->dismissHandler = [self](BaseSearchOverlyViewController* dismissed) {
        if (self) self->dismissViewController(dismissed);
    };
    widgets::DefaultAnimator().animatePresentation(overlay, this);
    overlay->viewDidAppear();
}

void SearchViewController::dismissViewController(BaseSearchOverlyViewController* overlay) {
    if (!overlay) return;
    const auto found = std::find(overlays_.begin(), overlays_.end(), overlay);
    // An overlay outside the list was dismissed before or never presented, so a second call for
    // the same one does nothing.
    if (found == overlays_.end()) return;
    overlays_.erase(found);
    // Cleared first, so the dismissal cannot call back in here while it runs.
    overlay->dismissHandler = nullptr;
    widgets::DefaultAnimator().animateDismissal(overlay);
    // Deleted later rather than now, since the call may come from the overlay's own
    // dismissHandler, with its code still running.
    if (overlay != loadingVC_.get()) overlay->deleteLater();
    // The keys go back to the overlay below, or to the panel.
    if (auto* below = topOverlay()) {
        below->viewDidAppear();
    } else if (state_.state() == ControlState::input) {
        widgets::focusControl(this, textInput_);
    } else {
        focusResults();
    }
}

// Works from the top down and ends because each dismissal takes its overlay out of the list.
void SearchViewController::dismissAllOverlays() {
    while (auto* overlay = topOverlay()) dismissViewController(overlay);
}

BaseSearchOverlyViewController* SearchViewController::topOverlay() const {
    for (auto it = overlays_.rbegin(); it != overlays_.rend(); ++it) {
        if (*it) return it->data();
    }
    return nullptr;
}

std::vector<BaseSearchOverlyViewController*> SearchViewController::overlays() const {
    std::vector<BaseSearchOverlyViewController*> shown;
    for (const auto& overlay : overlays_) {
        if (overlay) shown.push_back(overlay.data());
    }
    return shown;
}

bool SearchViewController::presents(const BaseSearchOverlyViewController* overlay) const {
    // Without this, null would match an entry whose overlay has been deleted.
    if (!overlay) return false;
    return std::any_of(overlays_.begin(), overlays_.end(), [overlay](const auto& shown) { return shown == overlay; });
}

}  // namespace tessaly::search
