#pragma once

#include "search/KeyMan.h"
#include "search/SearchDataManager.h"
#include "search/SearchResults.h"

#include <QWidget>

#include <functional>

namespace tessaly {
class ClipController;
}

namespace tessaly::search {

class SearchCollectionView;
class SearchPanelActions;
class SearchTextField;

// The panel's content: the search field above the grid of rows of five. Owns the key table of
// the panel and the actions behind it: moving the selection, switching between typing and
// choosing, the favourites filter, pasting the chosen clip and cancelling.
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
    const SearchResults& results() const { return results_; }
    // Preview, export, delete, favourites, plug-in and sync menus, help page, tips.
    SearchPanelActions& actions() const { return *actions_; }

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

    void stateChanged(ControlState state) override;
    void favouriteChanged() override;
    void historyChanged(const std::shared_ptr<HistoryModel>&) override {}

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
    std::vector<std::uint64_t> observers_;
    SearchPanelActions* actions_ = nullptr;
};

}  // namespace tessaly::search
