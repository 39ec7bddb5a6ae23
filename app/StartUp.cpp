#include "app/StartUp.h"

#include "capture/ClipController.h"
#include "capture/privacy/AdvancePrivacyManager.h"
#include "core/FreedMemory.h"
#include "platform/QtMainQueue.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/desktop/Workspace.h"
#include "store/settings/ConfigureManager.h"
#include "store/db/DBFetcher.h"
#include "store/history/DBKeeper.h"
#include "store/index/IndexManager.h"
#include "store/desktop/ClipAppHelper.h"
#include "store/files/LocalClipsWiper.h"
#include "store/settings/LocalClipsWipe.h"
#include "store/settings/Utils.h"
#include "vault/ZeroManager.h"

#include <spdlog/spdlog.h>

#include <memory>

namespace tessaly {

namespace {

constexpr const char* kFirstIndexingMarker = "search_indexed_1";

// Opens what the core asks for through the workspace layer.
class WorkspaceAppDelegate : public ClipAppDelegate {
public:
    void openURL(const std::string& url) override { platform::Workspace::shared().openURL(url); }
    void openFile(const std::filesystem::path& file) override { platform::Workspace::shared().openFile(file); }
};

// Every seam of the program is filled here, before anything can use it.
void fillSeams() {
    static const auto appDelegate = std::make_shared<WorkspaceAppDelegate>();  // kept weakly by the helper
    ClipAppHelper::sharedInstance().setDelegate(appDelegate);
    LocalClipsWipe::install(wipeLocalClips);
    connectVaultToStore();
}

}  // namespace

void startUp() {
    returnBigBlocksWhenFreed();
    platform::MainQueue::install(std::make_unique<platform::QtMainQueue>());
    fillSeams();
    DBFetcher::sharedInstance();
    if (Utils::firstTimeOpenName(kFirstIndexingMarker)) {
        IndexManager::sharedInstance().addIndexArray(DBKeeper::getAllHashArray());
    }
    ConfigureManager::sharedInstance();
    ZeroManager::sharedInstance();  // the vault key holder, loaded from the keychain
    AdvancePrivacyManager::sharedInstance();
    platform::Pasteboard::general();  // the system clipboard, made here on the GUI thread
    platform::Workspace::shared();    // likewise the workspace; the core opens URLs and files through it
    ClipController::sharedInstance();
    spdlog::info("Tessaly is watching the clipboard");
}

void shutDown() {
    DBFetcher::sharedInstance().close();
    spdlog::info("Tessaly closed its clip database");
}

}  // namespace tessaly
