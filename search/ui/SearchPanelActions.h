#pragma once

#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tessaly {
class ClipController;
class HistoryModel;
class PluginTextProcessor;
class ServiceCalls;
class SyncCalls;
}  // namespace tessaly

namespace tessaly::search {

class SearchDataManager;
class SearchItemCell;
class SearchViewController;

// What the panel asks of others through its signals: the clip preview, the shortcut help page,
// marking and unmarking a favourite, the plug-in menu and the sync menu.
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

    // Answers the view's signals from now on.
    SearchPanelActions(SearchViewController& view, SearchDataManager& state, Collaborators collaborators);
    ~SearchPanelActions() override;

    void preview(std::shared_ptr<HistoryModel> record);
    bool showShortcutHelp();
    void toggleFavourite(std::shared_ptr<HistoryModel> record, SearchItemCell* cell);
    void removeFavourite(std::shared_ptr<HistoryModel> record, SearchItemCell* cell);
    void showPluginMenu(std::shared_ptr<HistoryModel> record, SearchItemCell* cell);
    QMenu* pluginMenu(const QString& text);
    void runPlugin(const std::string& bundleId, const QString& text);
    void showSyncMenu(QPoint anchor);
    QMenu* syncMenu();
    void syncFast();
    void syncAll();

    // The menu shown last, while it exists (for the tests).
    QMenu* shownMenu() const { return shownMenu_; }

private:
    void popUp(QMenu* menu, QPoint inView);
    void menuClosed();
    void showLoading();
    void hideLoading();

    SearchViewController& view_;
    SearchDataManager& state_;
    Collaborators c_;
    QPointer<QMenu> shownMenu_;
};

}  // namespace tessaly::search
