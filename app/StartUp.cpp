#include "app/StartUp.h"

#include "capture/ClipController.h"
#include "capture/HistoryService.h"
#include "capture/privacy/AdvancePrivacyManager.h"
#include "platform/QtMainQueue.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/desktop/Workspace.h"
#include "service/ServiceClient.h"
#include "store/ConfigureManager.h"
#include "store/DBFetcher.h"
#include "store/DBKeeper.h"
#include "store/IndexManager.h"
#include "store/UrlOpener.h"
#include "store/Utils.h"
#include "vault/ZeroManager.h"

#include <spdlog/spdlog.h>

#include <memory>

namespace tessaly {

namespace {
constexpr const char* kFirstIndexingMarker = "search_indexed_1";
}

void startUp() {
    platform::MainQueue::install(std::make_unique<platform::QtMainQueue>());
    DBFetcher::sharedInstance();
    if (Utils::firstTimeOpenName(kFirstIndexingMarker)) {
        IndexManager::sharedInstance().addIndexArray(DBKeeper::getAllHashArray());
    }
    ConfigureManager::sharedInstance();
    ZeroManager::sharedInstance();  // the vault key holder; log-outs wipe its key item from now on
    service::startServiceClient([] { HistoryService::sharedInstance().process(); });
    AdvancePrivacyManager::sharedInstance();
    platform::Pasteboard::general();  // the system clipboard, made here on the GUI thread
    platform::Workspace::shared();    // likewise the workspace; the clip store opens through it
    UrlOpener::install(
        [](const std::string& url) {
            platform::Workspace::shared().openURL(url);
            return true;
        },
        [](const std::filesystem::path& file) {
            platform::Workspace::shared().openFile(file);
            return true;
        });
    ClipController::sharedInstance();
    spdlog::info("Tessaly is watching the clipboard");
}

void shutDown() {
    DBFetcher::sharedInstance().close();
    spdlog::info("Tessaly closed its clip database");
}

}  // namespace tessaly
