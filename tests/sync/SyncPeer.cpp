// Another run of the program's sync against the fake, in a process of its own: a restart finds
// its clip store and settings in HOME again (the login and the vault key are given anew).
//   sync_peer --home DIR --device TOKEN --token LOGIN --user ID [--key-dict FILE --pin PIN]
//             [--keyring]       keep the installation's secrets and the vault key in the session's
//                               Secret Service, as the program does; without --pin the vault key
//                               must be found there
//             [--rows FILE]     write every row's file_ready and local_file_ok by hash, as found
//                               at the start ("before") and at the end ("after")
//             [--store N]       store N marked text clips "peer clip 0".. first
//             [--image FILE]    store a marked "image_data+zip+enc" clip named by FILE's name
//                               whose content file and zip copy hold FILE's bytes
//             [--push]          run the history push loop until nothing is marked
//             [--sync]          run a non-favourite hash-list sync
//             [--sync-favourites] run a favourite hash-list sync
//             [--files N]       with the content-file loop running, wait until N image or file
//                               clips have their content files here
//             [--file-loop]     with the content-file loop running, trigger it and wait until it
//                               is idle with nothing left to move
//             [--listen FILE]   connect the push channel; FILE appears once it is subscribed
//             [--forget TEXT]   delete the clip of that text here only
//             [--find TEXT]     exit 0 only when a full-text search finds TEXT
//             [--favourite TEXT]   ... and only when the clip of TEXT is a favourite here
//             [--unfavourite TEXT] remove it from the favourites as the status menu does while
//                                  logged in; exit 0 only when the service's answer removed it here
#include "capture/HistoryService.h"
#include "platform/Keychain.h"
#include "platform/Queues.h"
#include "platform/Settings.h"
#include "service/ServiceSettings.h"
#include "service/push/HistoryPushKick.h"
#include "service/push/MqttManager.h"
#include "store/db/DBFetcher.h"
#include "store/files/ClipFileManager.h"
#include "store/files/ClipZip.h"
#include "store/history/DBKeeper.h"
#include "store/index/searchWrapper.h"
#include "store/paths/PathHelper.h"
#include "store/settings/ClipUserDefaults.h"
#include "store/settings/ConfigureManager.h"
#include "sync/FavouriteRequests.h"
#include "sync/FileLoop.h"
#include "sync/FileService.h"
#include "sync/PushLoops.h"
#include "sync/PushSelection.h"
#include "sync/SyncManager.h"
#include "tests/support/ClipRows.h"
#include "tests/support/StoreSeams.h"
#include "tests/support/Waits.h"
#include "vault/ZeroManager.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

using namespace tessaly;
using namespace std::chrono_literals;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether the clip of the text has its favourite row, a favourite value above 0 in its history
// row and a place in the favourites' search; answers {row, value, listed}.
std::array<bool, 3> favouriteState(const std::string& text) {
    HistoryModel favourite;
    favourite.set_file_hash(test::hashOf(text));
    favourite.set_category(std::string(kCategoryFavourite));
    HistoryModel history = favourite.copy();
    history.set_category(std::string(kCategoryHistory));
    history.fetch();
    return {favourite.isExist(), history.favourite().value_or(0) > 0, searchWrapper::searchCount(text, true) > 0};
}

nlohmann::json fileStates() {
    nlohmann::json rows = nlohmann::json::object();
    DBObject::inDatabase([&](Database& db) {
        auto result = db.executeQuery("select file_hash, file_ready, local_file_ok from History", {});
        while (result.next())
            rows[result.stringForColumn("file_hash").value_or("")] = {
                {"file_ready", result.intForColumn("file_ready")},
                {"local_file_ok", result.intForColumn("local_file_ok")}};
    });
    return rows;
}

bool drainUntil(platform::ManualMainQueue& queue, const std::function<bool()>& done, std::chrono::seconds limit) {
    return test::pollUntil(
        [&] {
            queue.drain();
            return done();
        },
        limit);
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string key = argv[i];
        const bool flag = i + 1 >= argc || std::string(argv[i + 1]).rfind("--", 0) == 0;
        args[key] = flag ? "1" : argv[++i];
    }
    const std::filesystem::path home = args["--home"];
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    std::filesystem::create_directories(home / ".config" / "Tessaly");
    // Without --keyring no Secret Service: the installation's keys live in files and survive a
    // restart.
    platform::Keychain::install(args.count("--keyring") ? platform::makeSecretServiceKeychain()
                                                        : platform::makeMemoryKeychain(false));
    platform::SettingsStore::install(platform::makeFileSettingsStore(home / ".config" / "Tessaly" / "settings.json"));
    auto queue = std::make_unique<platform::ManualMainQueue>();
    auto& mainQueue = *queue;
    platform::MainQueue::install(std::move(queue));
    test::fillStoreSeams();
    ClipUserDefaults::setString("deviceToken", args["--device"]);
    if (!DBFetcher::sharedInstance().isOpen()) return 3;

    const char* serviceJson = std::getenv("TESSALY_TEST_SERVICE_JSON");
    if (!serviceJson) return 4;
    service::SettingsFault fault;
    auto settings = service::parseServiceSettings(readFile(serviceJson), "service.json", fault);
    if (!settings) return 4;
    settings->connectTimeout = 1000ms;
    settings->idleTimeout = 1000ms;
    service::ServiceConfig::install(std::move(settings));

    platform::Keychain::shared().write("velmora.login", "loginUserToken", toBytes(args["--token"]));
    ClipUserDefaults::setString("loginUserId", args["--user"]);
    ConfigureManager::install(std::make_unique<ConfigureManager>());
    ConfigureManager::sharedInstance().setMaxHistoryCount(10000);
    ZeroManager::install(std::make_unique<ZeroManager>());
    if (args.count("--pin")) {
        const auto keyDict = nlohmann::json::parse(readFile(args["--key-dict"]), nullptr, false);
        if (!ZeroManager::sharedInstance().decryptKey(args["--pin"], keyDict)) return 5;
    }
    if (ZeroManager::sharedInstance().state() != ZeroStateReady) return 5;
    mainQueue.drain();
    nlohmann::json rows = {{"before", fileStates()}};
    const auto writeRows = [&] {
        if (args.count("--rows")) std::ofstream(args["--rows"]) << rows.dump();
    };
    writeRows();

    if (args.count("--listen")) {
        // As the program wires it: an applied message starts the push loop, which hands over to
        // the content-file loop.
        service::HistoryPushKick::install([] { HistoryService::sharedInstance().process(); });
        sync::installHistoryPushStep();
        auto& channel = service::MqttManager::sharedInstance();
        channel.connect();
        if (!drainUntil(
                mainQueue, [&] { return channel.subscribedTopic().has_value(); }, 10s))
            return 9;
        std::ofstream(args["--listen"]) << "subscribed\n";
    }
    if (args.count("--forget")) {
        const auto hash = test::hashOf(args["--forget"]);
        const auto removed = DBKeeper::getAllHistoryAtCategory(kCategoryHistory, -1);
        DBKeeper::deleteClipItem(hash);
        ClipFileManager::sharedInstance().deleteFilesWithHistoryArray(removed);
        if (searchWrapper::searchCount(args["--forget"], false) > 0) return 10;
    }
    if (args.count("--store")) {
        const int count = std::stoi(args["--store"]);
        for (int i = 0; i < count; ++i) {
            const std::string name = "peer clip " + std::to_string(i);
            test::insertRow({.name = name, .time = 1000 + i, .change = 1});
            ClipFileManager::sharedInstance().saveString(name, test::hashOf(name));
        }
    }
    if (args.count("--image")) {
        const std::filesystem::path file = args["--image"];
        const auto bytes = toBytes(readFile(file.string()));
        // An image is named by the MD5 of its bytes; its record carries no text whose MD5 is its hash.
        const std::string hash = md5Data(bytes);
        test::insertRow({.name = file.filename().string(),
                         .time = 2000,
                         .type = "image_data+zip+enc",
                         .change = 1,
                         .size = double(bytes.size())});
        DBObject::inDatabase([&](Database& db) {
            db.executeUpdate("update History set content = type, file_hash = ? where file_hash = ?",
                             {hash, test::hashOf(file.filename().string())});
        });
        ClipFileManager::sharedInstance().saveData(bytes, hash);
        if (!clip_zip::writeSingleEntry(*PathHelper::getZipsFilePath(hash), hash, bytes)) return 16;
    }
    if (args.count("--files") || args.count("--file-loop"))
        sync::FileService::install([] { sync::FileLoop::sharedInstance().process(); });
    if (args.count("--push")) {
        sync::installHistoryPushStep();
        HistoryService::sharedInstance().process();
        const bool done = drainUntil(
            mainQueue,
            [] { return !HistoryService::sharedInstance().isBusy() && !sync::nextMarkedRow(kCategoryHistory); }, 60s);
        if (!done) return 6;
    }
    if (args.count("--sync")) {
        sync::SyncManager::sharedInstance().sync(sync::TypeOfSync::non_fav);
        if (!drainUntil(
                mainQueue, [] { return !sync::SyncManager::sharedInstance().isSyncingWithType("non_fav"); }, 30s))
            return 7;
        mainQueue.drain();
    }
    if (args.count("--sync-favourites")) {
        sync::SyncManager::sharedInstance().sync(sync::TypeOfSync::fav);
        if (!drainUntil(
                mainQueue, [] { return !sync::SyncManager::sharedInstance().isSyncingWithType("fav"); }, 30s))
            return 7;
        mainQueue.drain();
    }
    if (args.count("--file-loop")) {
        sync::FileService::process();
        if (!drainUntil(
                mainQueue,
                [] { return !sync::FileLoop::sharedInstance().isRunning() && !DBKeeper::getFileProcessHistory(); },
                20s))
            return 15;
    }
    if (args.count("--files")) {
        const int wanted = std::stoi(args["--files"]);
        const bool arrived = drainUntil(
            mainQueue,
            [&] {
                int present = 0;
                DBObject::inDatabase([&](Database& db) {
                    present =
                        db.intForQuery("select count(*) from History where local_file_ok = 1 and type not like 'text%'",
                                       {})
                            .value_or(0);
                });
                return present >= wanted && !sync::FileLoop::sharedInstance().isRunning();
            },
            30s);
        if (!arrived) return 14;
    }
    if (args.count("--find")) {
        const bool found = drainUntil(
            mainQueue, [&] { return searchWrapper::searchCount(args["--find"], false) > 0; }, 10s);
        if (!found) return 8;
    }
    if (args.count("--favourite")) {
        if (!drainUntil(
                mainQueue,
                [&] {
                    return favouriteState(args["--favourite"]) == std::array{true, true, true};
                },
                10s))
            return 11;
    }
    if (args.count("--unfavourite")) {
        // The row of the favourites submenu; the local rows change only when the service answers.
        HistoryModel record;
        record.set_file_hash(test::hashOf(args["--unfavourite"]));
        record.set_category(std::string(kCategoryFavourite));
        record.fetch();
        const auto kept = record.favourite();
        record.set_favourite(
            -std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                 .count());
        bool answered = false;
        sync::SetFavouriteRequestManager::sharedInstance().setFavourite(
            record, [&](const service::PushOutcome&) { answered = true; });
        record.set_favourite(kept);
        record.set_category(std::string(kCategoryHistory));
        record.save();
        sync::FavouriteService::sharedInstance().process();
        if (!drainUntil(
                mainQueue, [&] { return answered; }, 10s))
            return 12;
        mainQueue.drain();
        if (favouriteState(args["--unfavourite"]) != std::array{false, false, false}) return 13;
    }
    rows["after"] = fileStates();
    writeRows();
    std::cout << "peer done\n";
    return 0;
}
