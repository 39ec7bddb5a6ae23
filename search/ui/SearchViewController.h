#pragma once

#include "search/KeyMan.h"
#include "search/SearchDataManager.h"
#include "search/SearchItemContent.h"
#include "search/SearchPanelKeys.h"
#include "search/SearchResults.h"
#include "search/SearchTips.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace tessaly {
class ClipController;
}

namespace tessaly::search {

class BaseSearchOverlyViewController;
class SearchCollectionView;
class SearchItemCell;
class SearchLoadingViewController;
class SearchPanelActions;
class SearchTextField;
class SearchTipBarView;

// The panel's content: the search field with the tip bar over it, above the grid of rows of
// five, and the overlays laid over all of it. Owns the key table of the panel and the actions
// behind it: moving the selection, switching between typing and choosing, the favourites
// filter, pasting the chosen clip, cancelling, deleting after a confirmation, exporting.
// Actions that open a window or menu of their own are signals (below) for their owners.
class SearchViewController : public QWidget,
                             public SearchStateWatcher,
                             public SearchFavouriteWatcher,
                             public SearchHistoryWatcher {
    Q_OBJECT
public:
    SearchViewController(SearchDataManager& state, SearchSource source, ClipController& clips,
                         QWidget* parent = nullptr);
    ~SearchViewController() override;

    KeyMan& keyman() { return keyman_; }
    SearchTextField* textInput() const { return textInput_; }
    SearchCollectionView* collectionView() const { return collectionView_; }
    SearchTipBarView* tipBar() const { return tipBar_; }
    const SearchResults& results() const { return results_; }
    // Preview, export, delete, favourites, plug-in and sync menus, help page, tips.
    SearchPanelActions& actions() const { return *actions_; }

    // Overlays: shown over the whole panel with a fade, the newest on top with the keys.
    // The panel deletes a dismissed overlay, except its own loading overlay, which it keeps.
    void presentViewController(BaseSearchOverlyViewController* overlay);
    void dismissViewController(BaseSearchOverlyViewController* overlay);
    void dismissAllOverlays();
    BaseSearchOverlyViewController* topOverlay() const;
    std::vector<BaseSearchOverlyViewController*> overlays() const;
    bool presents(const BaseSearchOverlyViewController* overlay) const;
    // The overlay shown while a deletion (or a favourite's removal) is sent; made once.
    SearchLoadingViewController* loadingViewController();

    // Closes the window the view is in (set by the window's controller).
    std::function<void()> closeWindow;

    void reloadResults();
    void resetOnClose();
    void searchTextChanged(const QString& text);
    void dataChanged();
    void reloadResultsKeepingSelection();

    // Actions.
    bool cancel();
    bool pasteSelected();
    bool pasteColumn(int index);
    bool toggleState();
    bool activateSearch();
    void toggleFavouriteFilter();
    void copySelectedToClipboard();
    bool showShortcutHelp();
    // Asks "确认删除? 删除后无法恢复"; confirmed, the clip is deleted with the loading overlay up.
    void confirmDelete(std::shared_ptr<HistoryModel> record);
    void deleteHistory(std::shared_ptr<HistoryModel> record);
    void previewSelected();
    void exportSelected();
    void showPluginMenu(std::shared_ptr<HistoryModel> record, SearchItemCell* cell);
    void showSyncMenu();
    // What a shortcut of the panel's key table, or its chip, runs.
    void runAction(PanelAction action);
    // A click on a chip of the tip bar: whether the chip stays selected.
    bool tipSelected(SearchTipType type);
    // Places the tip bar over the search field for the current state.
    void layoutTipBar();
    void itemButtonClicked(ItemButton button, SearchItemCell& cell);

    void stateChanged(ControlState state) override;
    void favouriteChanged() override;
    void historyChanged(const std::shared_ptr<HistoryModel>&) override {}

signals:
    // F1 and the help chip: the shortcut help page.
    void shortcutHelpRequested();
    // Shift+Ctrl+I, the preview chip, an item's preview button: a clip's preview.
    void previewRequested(std::shared_ptr<tessaly::HistoryModel> record);
    // Shift+Ctrl+P and the plug-in chip (selected clip, no cell; in the input state the typed
    // text is meant), an item's plug-in button (its clip and cell).
    void pluginMenuRequested(std::shared_ptr<tessaly::HistoryModel> record, tessaly::search::SearchItemCell* cell);
    // Shift+Ctrl+Z and the cloud-sync chip: the sync menu, at this point of the view (the
    // chip's bottom-left corner).
    void syncMenuRequested(QPoint anchor);
    // An item's favourite button: mark or unmark the clip.
    void favouriteToggleRequested(std::shared_ptr<tessaly::HistoryModel> record, tessaly::search::SearchItemCell* cell);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void registerKeys();
    bool fieldKey(QKeyEvent* event);
    bool forwardVerticalKey(int delta);
    bool forwardHorizontalKey(int delta, bool fromField);
    bool moveRowSelection(int delta);
    bool moveItemSelection(int delta);
    bool fieldHasFocus() const;
    void focusResults();

    SearchDataManager& state_;
    SearchResults results_;
    ClipController& clips_;
    KeyMan keyman_;
    SearchTextField* textInput_;
    SearchCollectionView* collectionView_;
    SearchTipBarView* tipBar_;
    std::vector<QPointer<BaseSearchOverlyViewController>> overlays_;
    std::unique_ptr<SearchLoadingViewController> loadingVC_;
    std::vector<std::uint64_t> observers_;
    SearchPanelActions* actions_ = nullptr;
};

}  // namespace tessaly::search
