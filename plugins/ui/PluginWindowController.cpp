#include "plugins/ui/PluginWindowController.h"

#include "core/Notifications.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"
#include "plugins/ClipPluginPackageHelper.h"
#include "plugins/PackageInstallStep.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginStore.h"
#include "service/ServiceSettings.h"
#include "store/desktop/ClipAppHelper.h"
#include "store/paths/PathHelper.h"

#include <spdlog/spdlog.h>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>
#include <memory>

namespace tessaly {

namespace {

// The identifiers are not shown: the first is stored as user data of the column's header, the
// second as user data of the cells in the column.
struct Column {
    const char* identifier;
    const char* cellIdentifier;
    const char* title;
};
// The order matters elsewhere: fillRow writes the first four by position, makeTable stretches
// index 2, and the store table puts its button in index 4.
constexpr Column kColumns[] = {{"name", "id_name", "名称"},
                               {"version", "id_version", "版本"},
                               {"desc", "id_desc", "描述"},
                               {"author", "id_author", "作者"},
                               {"opt", "id_opt", ""}};

// Takes the first `columns` entries of kColumns, so the count may be at most 5: the installed
// table uses 4 and leaves out the button column, the store table uses all.
QTableWidget* makeTable(const char* objectName, int columns, QWidget* parent) {
    auto* table = new QTableWidget(0, columns, parent);
    table->setObjectName(objectName);
    for (int i = 0; i < columns; ++i) {
        auto* header = new QTableWidgetItem(QString::fromUtf8(kColumns[i].title));
        header->setData(Qt::UserRole, QString::fromUtf8(kColumns[i].identifier));
        table->setHorizontalHeaderItem(i, header);
    }
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);  // the description
    return table;
}

// Can be called again for a row already filled, since setItem takes ownership of the new item and
// deletes the one it replaces. The row itself must exist, so callers set the row count first.
void fillRow(QTableWidget* table, int row, const PluginObject& plugin) {
    // Same order as the first four entries of kColumns. A value the plug-in does not set is shown
    // as an empty cell.
    const std::optional<std::string>* values[] = {&plugin.plugin_name, &plugin.plugin_version, &plugin.plugin_desc,
                                                  &plugin.plugin_author};
    for (int column = 0; column < 4; ++column) {
        auto* item = new QTableWidgetItem(QString::fromStdString(values[column]->value_or("")));
        item->setData(Qt::UserRole, QString::fromUtf8(kColumns[column].cellIdentifier));
        table->setItem(row, column, item);
    }
}

std::string defaultDeveloperPage() {
    // A stored setting wins over the service's configuration, but only if it is a string and not
    // empty; otherwise the "developer" page of the configuration is used. With neither, the result
    // is empty and helpClicked opens nothing.
    if (const auto stored = platform::SettingsStore::shared().value("developerPage"))
        if (const auto* text = stored->get<std::string>(); text && !text->empty()) return *text;
    const auto settings = service::ServiceConfig::current();
    if (!settings) return {};
    const auto page = settings->pages.find("developer");
    return page == settings->pages.end() ? std::string() : page->second;
}

// Written by the build beside the built-in plug-ins.
std::filesystem::path gettingStartFile() {
    std::error_code error;
    // The link names the running executable, so the result does not depend on the working
    // directory: /opt/t/bin/app leads to /opt/t/bin/../share/tessaly/GettingStart.pdf. If the link
    // cannot be read, the path starts from the working directory instead.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::path(".") : self.parent_path()) / ".." / "share" / "tessaly" / "GettingStart.pdf";
}

}  // namespace

// The manager and the package helper are kept as references and must outlive the window. Any
// callback in `services` may be left empty, as each is tested before it is called.
PluginWindowController::PluginWindowController(PluginManager& manager, ClipPluginPackageHelper& packages,
                                               Services services, QWidget* parent)
    : QWidget(parent), manager_(manager), packages_(packages), services_(std::move(services)) {
    setWindowTitle(QStringLiteral("插件"));
    resize(720, 440);
    tabView_ = new QTabWidget(this);
    tabView_->setObjectName("tabView");
    tableView_ = makeTable("tableView", 4, this);
    storeTableView_ = makeTable("storeTableView", 5, this);

    // Created without a parent; addTab below hands the page to the tab widget, and the layouts do
    // the same for the buttons and the table.
    auto* installed = new QWidget;
    auto* installedLayout = new QVBoxLayout(installed);
    installedLayout->addWidget(tableView_);
    auto* buttons = new QHBoxLayout;
    addButton_ = new QPushButton(QStringLiteral("从文件添加..."));
    removeButton_ = new QPushButton(QStringLiteral("移除"));
    helpButton_ = new QPushButton(QStringLiteral("开发插件"));
    gettingStartButton_ = new QPushButton(QStringLiteral("入门指南"));
    buttons->addWidget(addButton_);
    buttons->addWidget(removeButton_);
    buttons->addStretch();
    buttons->addWidget(gettingStartButton_);
    buttons->addWidget(helpButton_);
    installedLayout->addLayout(buttons);
    tabView_->addTab(installed, QStringLiteral("已安装"));
    tabView_->addTab(storeTableView_, QStringLiteral("插件商店"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabView_);

    // Belongs to no layout, so it can lie over the tabs; showOverlay gives it its size.
    overlay_ = new QLabel(this);
    overlay_->setObjectName("progressOverlay");
    overlay_->setAlignment(Qt::AlignCenter);
    overlay_->setStyleSheet("background: rgba(0, 0, 0, 150); color: white; font-size: 18px;");
    overlay_->hide();

    connect(addButton_, &QPushButton::clicked, this, [this] { addClicked(); });
    connect(removeButton_, &QPushButton::clicked, this, [this] { removeClicked(); });
    connect(helpButton_, &QPushButton::clicked, this, [this] { helpClicked(); });
    connect(gettingStartButton_, &QPushButton::clicked, this, [this] { getingStart(); });
    connect(tabView_, &QTabWidget::currentChanged, this,
            [](int index) { spdlog::debug("Plug-in window: tab {} selected", index); });
    // Both tables are filled from local data here, so constructing the window sends no request.
    reloadTableView();
    reloadStoreTableView();
}

// Created on the first call, which needs a running QApplication, and never deleted, so no widget
// destructor runs at exit after the application object is gone.
PluginWindowController& PluginWindowController::sharedInstance() {
    // Services is filled by position: the values must stay in the order of the struct's fields.
    static auto* controller = new PluginWindowController(
        PluginManager::sharedInstance(), ClipPluginPackageHelper::sharedInstance(),
        Services{[](StoreAnswer answer) {
                     std::make_shared<PluginListRequestManager>()->request(
                         [answer](std::optional<nlohmann::json> result, int status, auto) {
                             answer(std::move(result), status);
                         });
                 },
                 plugin_store::cacheFile(), PathHelper::getPluginsPackageCachePath(), defaultDeveloperPage,
                 [](const std::string& url) { ClipAppHelper::sharedInstance().openURL(url); },
                 [] { ClipAppHelper::sharedInstance().openFile(gettingStartFile()); },
                 [] { platform::NotificationCenter::defaultCenter().post(kDataChangedNotification); }});
    return *controller;
}

void PluginWindowController::showWindow() {
    show();
    raise();
    activateWindow();
    // Asked for on every showing. Until an answer arrives the store table shows the list from the
    // file.
    requestRemoteData();
}

void PluginWindowController::requestRemoteData() {
    if (!services_.requestStoreList) return;
    // The answer may come after the window has been destroyed; the QPointer is null by then and
    // the answer is dropped.
    QPointer<PluginWindowController> self(this);
    services_.requestStoreList([self](std::optional<nlohmann::json> answer, int status) {
        if (self) self->handleStoreAnswer(std::move(answer), status);
    });
}

void PluginWindowController::handleStoreAnswer(std::optional<nlohmann::json> answer, int status) {
    // Any other status or a malformed answer leaves the stored list and the table as they were.
    if (status != 200 || !plugin_store::isValidAnswer(answer)) return;
    // Has to come before the reload at the end, which reads this file rather than the answer.
    plugin_store::writeCache(services_.storeListFile, *answer);
    for (const auto& upgrade : plugin_store::upgrades(*answer, manager_.listUserPlugins())) {
        // Receives the error of the removal so that nothing is thrown; having no cached package
        // for the installed version is an ordinary case.
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::path(services_.packageCacheDir) /
                                    ClipPluginPackageHelper::fileNameFromPlugin(upgrade.installed),
                                ignored);
        packages_.installPackageFromUrl(upgrade.url, upgrade.offered, [this](bool) { afterChange(); });
    }
    // Shows the new offer at once, without waiting for the upgrades; each of those reloads the
    // tables again when it reports back.
    reloadStoreTableView();
}

// Both tables are rebuilt because a change to the installed plug-ins also changes the set of
// identifiers from which the store rows are made.
void PluginWindowController::afterChange() {
    if (services_.dataChanged) services_.dataChanged();
    reloadTableView();
    reloadStoreTableView();
}

void PluginWindowController::reloadTableView() {
    const auto plugins = manager_.listPlugins();
    tableView_->setRowCount(static_cast<int>(plugins.size()));
    int row = 0;
    // Rows follow the iteration order of the manager's list; removeClicked counts on that same
    // order to find the plug-in of a row.
    for (const auto& [bundleId, plugin] : plugins) fillRow(tableView_, row++, plugin);
}

// Row i of the table shows storeArray_[i], and the address for it is looked up in pluginURLDict_
// by bundle identifier. Both are replaced in one go so that they describe the same list.
void PluginWindowController::reloadStoreTableView() {
    std::set<std::string> installed;
    for (const auto& [bundleId, plugin] : manager_.listPlugins()) installed.insert(bundleId);
    auto rows = plugin_store::storeRows(plugin_store::readCache(services_.storeListFile), installed);
    storeArray_ = std::move(rows.entries);
    pluginURLDict_ = std::move(rows.urls);
    storeTableView_->setRowCount(static_cast<int>(storeArray_.size()));
    for (int row = 0; row < static_cast<int>(storeArray_.size()); ++row) {
        fillRow(storeTableView_, row, storeArray_[row]);
        auto* add = new QPushButton(QStringLiteral("添加"));
        add->setObjectName("id_opt");
        // The button keeps its row number, not the plug-in. That holds because every reload makes
        // new buttons along with the new array, and setCellWidget drops the old ones.
        connect(add, &QPushButton::clicked, this, [this, row] { optButtonClicked(row); });
        storeTableView_->setCellWidget(row, 4, add);
    }
}

void PluginWindowController::showOverlay(const QString& text) {
    overlay_->setText(text);
    // Covers the window at its present size and is raised above the tabs, so clicks reach the
    // overlay and not the buttons under it.
    overlay_->setGeometry(rect());
    overlay_->raise();
    overlay_->show();
}

void PluginWindowController::optButtonClicked(int row) {
    if (row < 0 || row >= static_cast<int>(storeArray_.size())) return;
    // A copy, because a reload during the install replaces storeArray_.
    const PluginObject plugin = storeArray_[static_cast<std::size_t>(row)];
    const auto url = pluginURLDict_.find(plugin.plugin_bundle_id.value_or(""));
    showOverlay(QStringLiteral("添加中..."));
    QPointer<PluginWindowController> self(this);
    // A plug-in without a known address is still passed on, with nullopt in place of the address.
    packages_.installPackageFromUrl(url == pluginURLDict_.end() ? std::nullopt : std::optional(url->second), plugin,
                                    [self](bool) {
                                        if (!self) return;
                                        self->overlay_->setText(QStringLiteral("完成中"));
                                        // Keeps the closing text readable for 200 ms, while
                                        // afterChange below refreshes the tables right away. With
                                        // the window as its context the timer does not fire once
                                        // the window is gone.
                                        QTimer::singleShot(200, self, [self] {
                                            if (self) self->overlay_->hide();
                                        });
                                        self->afterChange();
                                    });
}

void PluginWindowController::addClicked() {
    auto* dialog = new QFileDialog(this);
    // open() returns at once and the choice arrives by signal, so the dialog cannot live on the
    // stack; it deletes itself when closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("选择"));
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList& files) {
        for (const QString& file : files) installFile(file.toStdString());
    });
    dialog->open();
}

void PluginWindowController::installFile(const std::string& file) {
    QPointer<PluginWindowController> self(this);
    manager_.inspectPackage(file, [self, file](const PluginManager::PackageSummary& summary) {
        if (!self) return;
        switch (nextInstallStep(summary)) {
        case PackageInstallStep::Install: self->installNow(file, std::nullopt, false); break;
        case PackageInstallStep::AskToReplace: self->askToReplace(file, summary); break;
        case PackageInstallStep::RefuseBuiltIn: self->tellBuiltIn(summary); break;
        }
    });
}

void PluginWindowController::installNow(const std::string& file, std::optional<std::string> bundleId, bool replace) {
    QPointer<PluginWindowController> self(this);
    manager_.installPlugin(
        file,
        [self](int) {
            if (self) self->afterChange();
        },
        std::move(bundleId), replace);
}

QMessageBox* PluginWindowController::makeQuestion(const PackageQuestion& question, QMessageBox::Icon icon) {
    auto* box = new QMessageBox(icon, QString::fromStdString(question.title), QString::fromStdString(question.text),
                                QMessageBox::NoButton, this);
    box->setInformativeText(QString::fromStdString(question.details));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    question_ = box;
    return box;
}

void PluginWindowController::askToReplace(const std::string& file, const PluginManager::PackageSummary& summary) {
    QMessageBox* box = makeQuestion(replaceQuestion(summary), QMessageBox::Question);
    QPushButton* replace = box->addButton(QStringLiteral("替换"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box->setDefaultButton(replace);
    QPointer<PluginWindowController> self(this);
    // Only the plug-in the user was asked about may be replaced, should the file change meanwhile.
    connect(box, &QMessageBox::buttonClicked, this,
            [self, replace, file, bundleId = summary.bundleId](QAbstractButton* clicked) {
                if (self && clicked == replace) self->installNow(file, bundleId, true);
            });
    box->open();
}

void PluginWindowController::tellBuiltIn(const PluginManager::PackageSummary& summary) {
    QMessageBox* box = makeQuestion(builtInRefusal(summary), QMessageBox::Information);
    box->addButton(QStringLiteral("好"), QMessageBox::AcceptRole);
    box->open();
}

void PluginWindowController::removeClicked() {
    const int row = tableView_->currentRow();
    // currentRow is -1 when nothing is selected.
    if (row < 0) return;
    const auto plugins = manager_.listPlugins();
    // The list is fetched anew and may have become shorter than the table, in which case the row
    // no longer names an entry.
    if (row >= static_cast<int>(plugins.size())) return;
    auto chosen = plugins.begin();
    // Row 2 leads to the third entry of the list, matching the way reloadTableView numbered the
    // rows.
    std::advance(chosen, row);
    QPointer<PluginWindowController> self(this);
    manager_.removePlugin(chosen->second, [self] {
        if (self) self->afterChange();
    });
}

void PluginWindowController::helpClicked() {
    const std::string page = services_.developerPage ? services_.developerPage() : std::string();
    if (!page.empty() && services_.openURL) services_.openURL(page);
}

void PluginWindowController::getingStart() {
    if (services_.openGettingStart) services_.openGettingStart();
}

}  // namespace tessaly
