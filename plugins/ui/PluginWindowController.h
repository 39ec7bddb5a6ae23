#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plugins/PackageInstallStep.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginObject.h"

class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace tessaly {

class ClipPluginPackageHelper;
class PluginManager;

// The plug-in window: the installed plug-ins (remove, add from a package file) and the store's
// offer (each row's "添加" installs it). Showing it fetches the store list, keeps a good answer in
// the store-list file and upgrades every user plug-in the store offers in a newer version.
class PluginWindowController : public QWidget {
public:
    using StoreAnswer = std::function<void(std::optional<nlohmann::json> answer, int status)>;
    struct Services {
        std::function<void(StoreAnswer)> requestStoreList;  // GET /plugins/; the answer on the GUI thread
        std::string storeListFile;
        std::string packageCacheDir;  // plugin_cache
        std::function<std::string()> developerPage;
        std::function<void(const std::string& url)> openURL;
        std::function<void()> openGettingStart;  // GettingStart.pdf with its default application
        std::function<void()> dataChanged;       // DATA_CHANGED
    };

    PluginWindowController(PluginManager& manager, ClipPluginPackageHelper& packages, Services services,
                           QWidget* parent = nullptr);

    static PluginWindowController& sharedInstance();

    void showWindow();
    void requestRemoteData();
    void reloadTableView();
    void reloadStoreTableView();
    void optButtonClicked(int row);
    void addClicked();
    void removeClicked();
    void helpClicked();
    void getingStart();

    QTabWidget* tabView() const { return tabView_; }
    QTableWidget* tableView() const { return tableView_; }
    QTableWidget* storeTableView() const { return storeTableView_; }
    QLabel* progressOverlay() const { return overlay_; }
    QPushButton* addButton() const { return addButton_; }
    QPushButton* removeButton() const { return removeButton_; }

    // The package file chosen in the open panel is installed (the panel answers through this).
    // A package that would replace an installed plug-in asks first (question()); one that names a
    // built-in plug-in is refused with a notice.
    void installFile(const std::string& file);
    // The last question or notice shown about a package (nullptr once closed).
    QMessageBox* question() const { return question_; }

private:
    void installNow(const std::string& file, std::optional<std::string> bundleId, bool replace);
    QMessageBox* makeQuestion(const PackageQuestion& question, QMessageBox::Icon icon);
    void askToReplace(const std::string& file, const PluginManager::PackageSummary& summary);
    void tellBuiltIn(const PluginManager::PackageSummary& summary);
    void afterChange();
    void handleStoreAnswer(std::optional<nlohmann::json> answer, int status);
    void showOverlay(const QString& text);

    PluginManager& manager_;
    ClipPluginPackageHelper& packages_;
    Services services_;
    QTabWidget* tabView_;
    QTableWidget* tableView_;
    QTableWidget* storeTableView_;
    QPushButton* addButton_;
    QPushButton* removeButton_;
    QPushButton* helpButton_;
    QPushButton* gettingStartButton_;
    QLabel* overlay_;
    QPointer<QMessageBox> question_;
    std::vector<PluginObject> storeArray_;
    std::map<std::string, std::string> pluginURLDict_;
};

}  // namespace tessaly
