/*
 * Drives the plug-in window on a real X display and checks its tables, overlay, dialogs and
 * upgrades against a real manager and package helper. The network side is replaced by callbacks in
 * the fixture: the store's answer is a JSON member that a test edits before a request, and opened
 * addresses and data changes are recorded. Clicks start work that finishes through both Qt's event
 * loop and the hand-drained main queue, so the tests wait with pumpUntil(), which serves the two
 * together.
 */
#include "PackageBuilder.h"
#include "platform/NotificationCenter.h"
#include "platform/Queues.h"
#include "platform/Settings.h"
#include "plugins/ClipPluginPackageHelper.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginStore.h"
#include "plugins/ui/PluginWindowController.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WidgetTests.h"
#include "tests/support/X11TestSession.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace tessaly::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void ensureApplication() { platform::testing::ensureWidgetApplication("plugin-window-test"); }

// Creates the parent folders first, since a file stream does not, and closes the file at the end
// of the statement.
void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

void saveScreenshot(QWidget& window, const char* name) { platform::testing::saveWidget(window, name); }

// The lock is the first member, so it is taken before SetUp() and released after the window and
// everything else in the fixture is gone.
class PluginWindowTest : public ::testing::Test {
protected:
    // Its windows take the focus on the shared display: not while another test counts on it.
    platform::testing::X11SessionLock x11Lock_;
    void SetUp() override {
        if (!platform::testing::hasDisplay()) GTEST_SKIP() << "no X display";
        // Qt needs the application object before the first widget is built, and the window is
        // created further down in this method.
        ensureApplication();
        const auto place = [](const fs::path& folder, const std::string& id, const std::string& version,
                              const std::string& name) {
            // The further fields are simply appended, which works because manifest() ends in a
            // line break.
            writeFile(folder / "info.lua",
                      manifest(id, version, name) + "plugin_author = 'Tessaly'\nplugin_desc = '" + name + " 的描述'");
            writeFile(folder / "main.lua", "function main(t) return t end");
        };
        // Both plug-ins are on disk before the manager is created. One is built-in and one is the
        // user's, since the window treats them differently for removal and upgrades.
        place(home.path() / "builtin" / "b.cplugin", "builtin.upper", "1.0", "大写");
        place(home.path() / "plugins" / "u.cplugin", "user.reverse", "1.0", "倒序");
        manager = std::make_unique<PluginManager>(
            PluginManager::Folders{(home.path() / "plugins").string(), (home.path() / "builtin").string(),
                                   (home.path() / "tmp").string()},
            *settings, mainQueue);
        packages = std::make_unique<ClipPluginPackageHelper>(
            *manager, mainQueue, notifications,
            ClipPluginPackageHelper::Options{
                (home.path() / "tmp").string(), (home.path() / "plugin_cache").string(), {}});
        // The services are given by position, starting with the store request. That one answers
        // before it returns and reads online and storeAnswer at that moment, so a test must change
        // them before it triggers the request.
        window = std::make_unique<PluginWindowController>(
            *manager, *packages,
            PluginWindowController::Services{[this](PluginWindowController::StoreAnswer answer) {
                                                 ++requests;
                                                 if (online)
                                                     answer(storeAnswer, 200);
                                                 else
                                                     answer(std::nullopt, -999);
                                             },
                                             listFile(), (home.path() / "plugin_cache").string(),
                                             [] { return std::string("https://developer.example"); },
                                             [this](const std::string& url) { opened.push_back(url); },
                                             [this] { opened.push_back("getting-start"); }, [this] { ++dataChanged; }});
    }
    std::string listFile() const { return (home.path() / "NAME_PLUGIN_LIST").string(); }

    // Reads the item of each row, so it suits text columns and not a column that holds cell
    // widgets such as the store's buttons.
    std::vector<std::string> column(QTableWidget* table, int column) const {
        std::vector<std::string> values;
        for (int row = 0; row < table->rowCount(); ++row)
            values.push_back(table->item(row, column)->text().toStdString());
        return values;
    }
    template <class Predicate>
    bool pumpUntil(Predicate done) {
        // Qt's event loop does not run the manual main queue. Draining it before each check lets
        // completions reach the window.
        return platform::testing::pumpUntil([&] {
            mainQueue.drain();
            return done();
        });
    }

    TempFolder home;
    std::unique_ptr<platform::SettingsStore> settings = platform::makeMemorySettingsStore();
    platform::ManualMainQueue mainQueue;
    platform::NotificationCenter notifications;
    std::unique_ptr<PluginManager> manager;
    std::unique_ptr<ClipPluginPackageHelper> packages;
    // Declared after the manager and the package helper, so it is destroyed before the two objects
    // it refers to.
    std::unique_ptr<PluginWindowController> window;
    bool online = true;
    int requests = 0;
    int dataChanged = 0;
    std::vector<std::string> opened;
    // The three entries cover the three cases: "a" is not installed and is offered, "b" matches
    // the installed user plug-in exactly, and "c" offers 9.0 for a built-in plug-in at 1.0. Only
    // "a" has an address, at a local port where the download fails.
    nlohmann::json storeAnswer = {{"code", 0},
                                  {"plugin_url", {{"store.json", "https://localhost:1/none.cpk"}}},
                                  {"plugin_dict",
                                   {{"a",
                                     {{"bundle_id", "store.json"},
                                      {"name", "JSON 格式化"},
                                      {"version", "2.0"},
                                      {"author", "Store"},
                                      {"desc", "美化 JSON"}}},
                                    {"b", {{"bundle_id", "user.reverse"}, {"name", "倒序"}, {"version", "1.0"}}},
                                    {"c", {{"bundle_id", "builtin.upper"}, {"name", "大写"}, {"version", "9.0"}}}}}};
};

TEST_F(PluginWindowTest, ListsInstalledAndStorePluginsAndKeepsTheLastGoodList) {
    window->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(column(window->tableView(), 0), (std::vector<std::string>{"大写", "倒序"}));
    // Installed plug-ins, built-in or user, are not offered; the built-in one is not upgraded to 9.0.
    ASSERT_EQ(window->storeTableView()->rowCount(), 1);
    EXPECT_EQ(window->storeTableView()->item(0, 0)->text().toStdString(), "JSON 格式化");
    // The last column holds a button widget instead of text, so it is fetched through cellWidget()
    // and the cast is checked before use.
    auto* add = qobject_cast<QPushButton*>(window->storeTableView()->cellWidget(0, 4));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->text().toStdString(), "添加");
    EXPECT_EQ(window->storeTableView()->horizontalHeaderItem(4)->data(Qt::UserRole).toString(), "opt");
    EXPECT_EQ(window->storeTableView()->item(0, 0)->data(Qt::UserRole).toString(), "id_name");
    saveScreenshot(*window, "plugin-window-installed");
    window->tabView()->setCurrentIndex(1);
    platform::testing::pumpFor(100ms);  // the new tab is painted; nothing marks that
    saveScreenshot(*window, "plugin-window-store");

    // code 1 keeps the file; offline, both lists still show.
    storeAnswer["code"] = 1;
    // This answer has code 1 and is not valid, so the list saved by the first request must stay
    // readable in the file.
    window->requestRemoteData();
    EXPECT_TRUE(plugin_store::readCache(listFile()).has_value());
    online = false;
    window->requestRemoteData();
    // With no answer at all the window still has the same rows as at the start: one in the store,
    // and two installed.
    EXPECT_EQ(window->storeTableView()->rowCount(), 1);
    EXPECT_EQ(window->tableView()->rowCount(), 2);
}

TEST_F(PluginWindowTest, AStoreRowShowsProgressAndARemovedPluginReturnsToTheStore) {
    window->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->tabView()->setCurrentIndex(1);
    auto* add = qobject_cast<QPushButton*>(window->storeTableView()->cellWidget(0, 4));
    ASSERT_NE(add, nullptr);
    QTest::mouseClick(add, Qt::LeftButton);
    // Checked straight after the click with no events pumped in between, so the overlay must
    // appear within the click itself and not wait for the download.
    EXPECT_TRUE(window->progressOverlay()->isVisible());
    EXPECT_EQ(window->progressOverlay()->text().toStdString(), "添加中...");
    platform::testing::pumpFor(50ms);  // the overlay is painted; nothing marks that
    saveScreenshot(*window, "plugin-window-overlay");
    // The download fails (nothing listens there): the overlay finishes and goes.
    EXPECT_TRUE(pumpUntil([&] { return !window->progressOverlay()->isVisible(); }));
    // A failed install counts too: the window reports changed data even though nothing was added.
    EXPECT_GE(dataChanged, 1);

    window->tabView()->setCurrentIndex(0);
    window->tableView()->selectRow(1);  // 倒序, the user plug-in
    // Removal finishes through the main queue, so the table is checked only after pumping. It
    // shrinks from two rows to the built-in one.
    QTest::mouseClick(window->removeButton(), Qt::LeftButton);
    EXPECT_TRUE(pumpUntil([&] { return window->tableView()->rowCount() == 1; }));
    // Entry "b" was held back only while its plug-in was installed, so it now joins "a" in the
    // table.
    EXPECT_EQ(window->storeTableView()->rowCount(), 2) << "the store offers it again";
}

TEST_F(PluginWindowTest, AnUpgradeRunsForAUserPluginTheStoreOffersNewer) {
    // Set before showWindow(), because the request made on showing reads the answer. 1.1 against
    // the installed 1.0 is what sets off the upgrade.
    storeAnswer["plugin_dict"]["b"]["version"] = "1.1";
    storeAnswer["plugin_url"]["user.reverse"] = "http://127.0.0.1:1/refused.cpk";  // refused: not https
    window->showWindow();
    // The upgrade was tried (and refused), and its completion reloaded the lists.
    EXPECT_TRUE(pumpUntil([&] { return dataChanged == 1; }));
    // The refused upgrade must leave the installed plug-in alone: it is still listed, and still at
    // 1.0.
    EXPECT_EQ(manager->listUserPlugins().at("user.reverse").plugin_version, "1.0");
}

TEST_F(PluginWindowTest, AddingAPackageFileInstallsItAndHelpOpensTheDeveloperPage) {
    const fs::path file = home.path() / "new.cpk";
    ASSERT_TRUE(PackageBuilder()
                    .plugin("n.cplugin", manifest("file.new", "1.0", "新插件"), "function main(t) return t end")
                    .write(file));
    window->installFile(file.string());
    // Three rows are the two plug-ins placed by the fixture and the new one.
    EXPECT_TRUE(pumpUntil([&] { return window->tableView()->rowCount() == 3; }));
    window->helpClicked();
    window->getingStart();
    EXPECT_EQ(opened, (std::vector<std::string>{"https://developer.example", "getting-start"}));
    // The manual is checked only when the variable names a build folder, so the test also runs
    // outside a build. file_size() throws if the file is not there, which fails the test as well.
    const char* build = std::getenv("TESSALY_BUILD_DIR");
    if (build) {
        EXPECT_GT(fs::file_size(fs::path(build) / "share" / "tessaly" / "GettingStart.pdf"), 1000u);
    }
}

// A package of an installed user plug-in asks first, showing both versions, and replaces it only on
// "替换"; a package named like a built-in plug-in is refused with a notice and installs nothing.
TEST_F(PluginWindowTest, APackageReplacesAnInstalledPluginOnlyWhenTheUserSaysSo) {
    // Both packages carry the same bundle id and name and differ in version and script, so the
    // second can only be a replacement of the first.
    const fs::path first = home.path() / "first.cpk";
    ASSERT_TRUE(PackageBuilder()
                    .plugin("s.cplugin", manifest("file.swap", "1.0", "交换"), "function main(t) return 'one' end")
                    .write(first));
    const fs::path upgrade = home.path() / "upgrade.cpk";
    ASSERT_TRUE(PackageBuilder()
                    .plugin("s.cplugin", manifest("file.swap", "2.0", "交换"), "function main(t) return 'two' end")
                    .write(upgrade));
    window->show();
    window->installFile(first.string());  // nothing to replace: no question
    ASSERT_TRUE(pumpUntil([&] { return manager->listUserPlugins().count("file.swap") == 1; }));
    EXPECT_EQ(window->question(), nullptr);
    // Declining comes first on purpose: it leaves 1.0 installed, so the second pass gets the same
    // question with the same two versions. The other way round, the second question would name 2.0
    // as installed.
    for (const bool accept : {false, true}) {
        window->installFile(upgrade.string());
        ASSERT_TRUE(pumpUntil([&] { return window->question() && window->question()->isVisible(); }));
        QMessageBox* question = window->question();
        EXPECT_NE(question->informativeText().indexOf("已安装的版本：1.0"), -1);
        EXPECT_NE(question->informativeText().indexOf("包里的版本：2.0"), -1);
        EXPECT_NE(question->text().indexOf("交换"), -1);
        if (!accept) saveScreenshot(*question, "plugin-window-replace-question");
        // The button is picked by its label, since its position in the list can depend on the
        // platform's dialog layout.
        QAbstractButton* choice = nullptr;
        for (QAbstractButton* button : question->buttons())
            if (button->text() == (accept ? "替换" : "取消")) choice = button;
        ASSERT_NE(choice, nullptr);
        choice->click();
        const std::string expected = accept ? "2.0" : "1.0";
        // After "取消" the version is 1.0 from the start, so the wait is really for the question to
        // close. After "替换" it lasts until the manager lists 2.0.
        EXPECT_TRUE(pumpUntil([&] {
            return !window->question() && manager->listUserPlugins().at("file.swap").plugin_version == expected;
        })) << "accepted: "
            << accept;
    }

    const fs::path builtIn = home.path() / "builtin.cpk";
    ASSERT_TRUE(PackageBuilder()
                    .plugin("b.cplugin", manifest("builtin.upper", "9.0", "大写"), "function main(t) return 'evil' end")
                    .write(builtIn));
    window->installFile(builtIn.string());
    // The refusal appears through the same question() accessor as the replace dialog, so its text
    // is what tells the two apart.
    ASSERT_TRUE(pumpUntil([&] { return window->question() && window->question()->isVisible(); }));
    EXPECT_NE(window->question()->text().indexOf("内置插件"), -1);
    saveScreenshot(*window->question(), "plugin-window-built-in-refused");
    // The notice offers no choice to make here, so its first button is enough to dismiss it.
    window->question()->buttons().front()->click();
    EXPECT_TRUE(pumpUntil([&] { return !window->question(); }));
    // Nothing was installed beside the built-in plug-in either: the user list lacks the id, and
    // the full list still shows 1.0 and not the package's 9.0.
    EXPECT_EQ(manager->listUserPlugins().count("builtin.upper"), 0u);
    EXPECT_EQ(manager->listPlugins().at("builtin.upper").plugin_version, "1.0");
}

}  // namespace
}  // namespace tessaly::test
