#include "app/AppDelegate.h"

#include "capture/ServiceCalls.h"
#include "platform/Queues.h"
#include "platform/desktop/Workspace.h"
#include "store/settings/ClipUserDefaults.h"
#include "store/settings/Utils.h"

#include <spdlog/spdlog.h>

#include <atomic>

namespace tessaly {

namespace {

constexpr const char* kIndexedMarker = "search_indexed_1";
constexpr const char* kNewVersionKey = "newversion";

// A step left unset is skipped, so a caller may supply only some of them.
void call(const std::function<void()>& step) {
    if (step) step();
}

// The integer a JSON value reads as, 0 when it is none.
std::int64_t integerValue(const nlohmann::json* value) {
    if (!value) return 0;
    if (value->is_number()) return value->get<std::int64_t>();
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_string()) {
        try {
            // stoll reads a leading number, so "12abc" gives 12; "abc" or a number out of range
            // throws and ends as 0.
            return std::stoll(value->get<std::string>());
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

}  // namespace

AppDelegate::AppDelegate(Steps steps, platform::Workspace& workspace, ServiceCalls& service,
                         platform::TimerClock& clock)
    : steps_(std::move(steps)), workspace_(workspace), service_(service), clock_(clock) {}

AppDelegate::~AppDelegate() {
    // Covers a delegate that is destroyed without applicationWillTerminate() having run.
    pendingChecks_.clear();
    updateCheckTimer_.reset();
}

void AppDelegate::applicationDidFinishLaunching() {
    // shared_from_this() throws unless a shared_ptr already owns the delegate, so this cannot be
    // moved into the constructor.
    ClipAppHelper::sharedInstance().setDelegate(shared_from_this());
    // The icon comes first: at a long history the clip database takes seconds to check.
    call(steps_.showStatusIcon);
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    const auto opened = [weak] {
        if (auto self = weak.lock()) self->finishLaunching();
    };
    if (steps_.openDatabase) {
        steps_.openDatabase(opened);
    } else {
        opened();
    }
}

void AppDelegate::finishLaunching() {
    if (terminated_) return;  // quit while the database opened
    if (Utils::firstTimeOpenName(std::string(kIndexedMarker))) call(steps_.indexAllClips);
    regSystemNotifications();
    if (steps_.isLogined && steps_.isLogined()) service_.connectPushChannel();
    initRequest();
    call(steps_.makeStatusItem);
    call(steps_.loadPrivacyRule);
    call(steps_.registerHotKeys);
    call(steps_.startClipMonitor);
    call(steps_.buildMenu);
    call(steps_.runLocalServer);
    checkVersion();
    int page = -1;
    // The markers are asked only when a page can show: otherwise a launch without an address
    // would use up the first page of a later one that has it.
    if (!steps_.hasWelcomePages || steps_.hasWelcomePages()) {
        if (Utils::firstTimeOpenName(std::string("welcome"))) {
            page = 0;
        } else if (Utils::firstTimeOpenName(std::string("welcome_5.0"))) {
            page = 3;
        } else if (Utils::firstTimeOpenName(std::string("welcome_6.0"))) {
            page = 4;
        }
    }
    if (page >= 0 && steps_.showWelcome) steps_.showWelcome(page);
    spdlog::info("Tessaly is running");
}

void AppDelegate::applicationWillTerminate() {
    // Set before anything else, so that an `opened` callback arriving later starts nothing. The
    // clip monitor must stop before the database closes, because a running capture may still write
    // to it.
    terminated_ = true;
    pendingChecks_.clear();
    updateCheckTimer_.reset();
    call(steps_.stopClipMonitor);
    call(steps_.closeDatabase);
    spdlog::info("Tessaly closed its clip database");
}

void AppDelegate::regSystemNotifications() {
    // The workspace is only referenced here and may outlive the delegate, so its handlers must not
    // keep the delegate alive or reach it through a bare `this`.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    workspace_.setSleepHandler([weak] {
        if (auto self = weak.lock()) self->receiveSleepNotif(kSleepNotificationName);
    });
    workspace_.setWakeHandler([weak] {
        if (auto self = weak.lock()) self->receiveWakeNotif();
    });
}

void AppDelegate::receiveWakeNotif() {
    service_.connectPushChannel();
    initRequest();
    checkVersion();
    call(steps_.quickSync);
}

void AppDelegate::receiveSleepNotif(const std::string& name) {
    spdlog::info("receiveSleepNote: {}", name);
    service_.closePushChannel();
}

void AppDelegate::initRequest() {
    service_.initRequest([](const ServiceAnswer&) {});
}

void AppDelegate::checkVersion() {
    const std::uint64_t id = nextCheck_++;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    auto fired = std::make_shared<std::atomic<bool>>(false);
    // every() keeps ticking until its schedule is destroyed, and the erase waits for the main
    // queue, so `fired` lets only the first tick through. Two wakes within 10 s leave two entries
    // here; the id makes each remove its own.
    pendingChecks_[id] = clock_.every(kFirstVersionCheckDelay, [weak, id, fired] {
        if (fired->exchange(true)) return;  // a one-off delay
        platform::MainQueue::shared().async([weak, id] {
            auto self = weak.lock();
            if (!self) return;
            self->pendingChecks_.erase(id);
            self->makeUpdateCheckTimer();
        });
    });
}

void AppDelegate::makeUpdateCheckTimer() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // Replaces the timer of an earlier check, so repeated wakes do not pile up timers.
    updateCheckTimer_ = std::make_unique<platform::RepeatingTimer>(
        kVersionCheckInterval, alive_,
        [weak] {
            platform::MainQueue::shared().async([weak] {
                if (auto self = weak.lock()) self->startCheckVersion();
            });
        },
        nullptr, clock_);
    startCheckVersion();  // the timer fired once by hand
}

void AppDelegate::startCheckVersion() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    service_.checkVersion([weak](const ServiceAnswer& answer) {
        // A request that was not sent says nothing about the version.
        if (answer.error || answer.status == kStatusNotSent) return;
        const nlohmann::json* code = nullptr;
        const nlohmann::json* version = nullptr;
        if (answer.result && answer.result->is_object()) {
            const auto& result = *answer.result;
            if (auto found = result.find("code"); found != result.end()) code = &*found;
            if (auto data = result.find("data"); data != result.end() && data->is_object()) {
                if (auto found = data->find("version"); found != data->end() && found->is_string()) version = &*found;
            }
        }
        // A missing code reads as 0 and passes. Any other value keeps the version stored earlier.
        if (integerValue(code) != 0) return;
        if (version) {
            ClipUserDefaults::setString(kNewVersionKey, version->get<std::string>());
        } else {
            // With no version in an accepted answer, the stored one goes, so the menu model no
            // longer finds one under this key.
            ClipUserDefaults::removeObjectForKey(kNewVersionKey);
        }
        platform::MainQueue::shared().async([weak] {
            if (auto self = weak.lock(); self && self->steps_.buildMenu) self->steps_.buildMenu();
        });
    });
}

void AppDelegate::openURL(const std::string& url) { workspace_.openURL(url); }
void AppDelegate::openFile(const std::filesystem::path& file) { workspace_.openFile(file); }

}  // namespace tessaly
