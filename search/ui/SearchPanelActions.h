#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <QMenu>

namespace tessaly {
class ClipController;
class HistoryModel;
class PluginTextProcessor;
class ServiceCalls;
class SyncCalls;
}  // namespace tessaly

namespace tessaly::search {

class KeyMan;
class SearchDataManager;
class SearchItemCell;
class SearchLoadingOverlay;
class SearchViewController;

// What the panel does with a clip beyond pasting it: previewing, exporting, deleting after a
// confirmation, marking and unmarking a favourite, the plug-in menu, the sync menu, the help
// page and the tips. Every action on "the selected clip" does nothing without one.
class SearchPanelActions : public QObject {
    Q_OBJECT
public:
    struct Collaborators {
        ClipController& clips;
        ServiceCalls& service;
        SyncCalls& sync;
        PluginTextProcessor& plugins;
        std::function<bool()> isLogined;
        std::function<std::int64_t()> now;  // Unix seconds
    };
    // The process's collaborators: the shared service, sync and plug-in seams, the login state.
    static Collaborators defaults(ClipController& clips);

    SearchPanelActions(SearchViewController& view, SearchDataManager& state, Collaborators collaborators);
    ~SearchPanelActions() override;

    // Ctrl+D, Shift+Ctrl+I, Shift+Ctrl+N, Shift+Ctrl+P and Shift+Ctrl+Z; each answers handled.
    void registerKeys(KeyMan& keyman);

    // The keys' and tips' actions on the selected clip.
    bool confirmDeleteSelected();
    bool previewSelected();
    bool exportSelected();
    bool showPluginMenuForSelected();
    bool popUpSyncMenu();
    bool showShortcutHelp();
    // A tip of the panel's tip bar ("search", "delete", "preview", "help", "cancel",
    // "switch_mode", "show_favs", "plugin", "download", "cloud_sync", ...); whether it stays selected.
    bool tipSelected(std::string_view tip);

    void preview(std::shared_ptr<HistoryModel> record);
    void confirmDelete(std::shared_ptr<HistoryModel> record);
    void deleteHistory(std::shared_ptr<HistoryModel> record);
    void toggleFavourite(std::shared_ptr<HistoryModel> record, SearchItemCell* cell);
    void removeFavourite(std::shared_ptr<HistoryModel> record, SearchItemCell* cell);
    void showPluginMenu(std::shared_ptr<HistoryModel> record, SearchItemCell* cell);
    QMenu* pluginMenu(const QString& text);
    void runPlugin(const std::string& bundleId, const QString& text);
    QMenu* syncMenu();
    void syncFast();
    void syncAll();

    // The origin of a chip of the panel's tip bar in the panel's content; (0, 0) when the chip
    // is not shown. Filled by whoever shows the tip bar.
    std::function<QPoint(std::string_view tip)> tipAnchor;

    // The menu shown last, while it exists (for the tests).
    QMenu* shownMenu() const { return shownMenu_; }
    SearchLoadingOverlay* loadingVC();

private:
    void popUp(QMenu* menu, QPoint inView);
    void menuClosed();
    bool loadingShown();
    void showLoading();
    void hideLoading();
    QPoint tipPoint(std::string_view tip) const;

    SearchViewController& view_;
    SearchDataManager& state_;
    Collaborators c_;
    QPointer<SearchLoadingOverlay> loading_;
    QPointer<QMenu> shownMenu_;
};

}  // namespace tessaly::search
