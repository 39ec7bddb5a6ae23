/*
 * Loads two plug-in runtimes, one per folder, and does their work as tasks on one serial queue,
 * since their Lua states and the use counts have no lock of their own. Callers that need an answer
 * wait a bounded time through onQueueWithin; installs, inspections and removals return at once and
 * post their completion to the main queue. Each change of the plug-ins on disk is followed by
 * makeLists, whose copy under listsMutex_ serves callers when the queue is busy. Raw plug-in
 * pointers stay within one queue task, and only plain PluginObject values leave it.
 */
#include "plugins/PluginManager.h"

#include "core/Utf8.h"
#include "platform/Queues.h"
#include "platform/Settings.h"
#include "plugins/runtime/ClipPluginRuntime.h"
#include "store/desktop/ClipAppHelper.h"
#include "store/paths/PathHelper.h"

#include <spdlog/spdlog.h>
#include <QUrl>
#include <lua.hpp>
#include <nlohmann/json.hpp>

#include <unistd.h>
#include <condition_variable>
#include <filesystem>

namespace tessaly {

namespace {

bool isUtf8(const std::string& text) { return isValidUtf8(text); }

// Text that is not UTF-8 is dropped whole, not repaired, before it reaches the interface.
std::string utf8OrEmpty(const std::string& text) { return isUtf8(text) ? text : std::string(); }

// Plug-ins may open web pages and mail addresses, nothing on the machine itself.
bool isOpenableURL(const std::string& text) {
    // c_str() ends at the first NUL, so text with a NUL inside would be judged by its front part
    // only; app_openURL rejects such text before calling.
    const QUrl url(QString::fromUtf8(text.c_str()), QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == "mailto") return !url.path().isEmpty();
    return (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

int app_openURL(lua_State* L) {
    const int type = lua_type(L, 1);
    // Checked by type because lua_tolstring gives null for other values, which could not build the
    // string below.
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        size_t length = 0;
        const char* text = lua_tolstring(L, 1, &length);
        const std::string url(text, length);
        if (url.find('\0') == std::string::npos && isOpenableURL(url)) ClipAppHelper::sharedInstance().openURL(url);
    }
    // The plug-in gets the same value whether or not the address was opened, so a refusal raises
    // no Lua error.
    lua_pushliteral(L, "");
    return 1;
}

int luaopen_app(lua_State* L) {
    lua_newtable(L);
    lua_pushcfunction(L, app_openURL);
    lua_setfield(L, -2, "openURL");
    return 1;
}

std::string executableFolder() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    // When the link cannot be read, the folder falls back to the working directory, and the
    // built-in plug-ins are looked for relative to that.
    return error ? std::string(".") : self.parent_path().string();
}

PluginObject descriptorOf(const plugins::plugin& record, bool builtIn, std::int64_t count) {
    PluginObject object;
    object.loaded = true;
    object.builtIn = builtIn;
    object.plugin_name = utf8OrEmpty(record.name);
    object.plugin_desc = utf8OrEmpty(record.desc);
    object.plugin_version = utf8OrEmpty(record.version);
    object.plugin_author = utf8OrEmpty(record.author);
    // Taken over unchecked, unlike the texts above: addPlugins has already skipped records whose
    // bundle id is not UTF-8.
    object.plugin_bundle_id = record.bundle_id;
    object.count = count;
    return object;
}

// The pointer belongs to the state's plugin_list. An install or removal rebuilds that list, so the
// result must be used within the same queue task and not kept.
plugins::plugin* findPlugin(plugins::clip_plugin_state* state, const std::string& bundleId) {
    if (!state) return nullptr;
    for (auto& record : state->plugin_list)
        if (record->bundle_id == bundleId) return record.get();
    return nullptr;
}

}  // namespace

PluginObject PluginObject::loadFromJsonDict(const nlohmann::json& entry) {
    // Gives nullopt for an entry that is no object, a missing key and a value of another type
    // alike, so a malformed store entry never throws here.
    const auto text = [&](const char* key) -> std::optional<std::string> {
        if (!entry.is_object()) return std::nullopt;
        const auto found = entry.find(key);
        if (found == entry.end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    };
    PluginObject object;
    object.plugin_name = text("name");
    object.plugin_desc = text("desc");
    object.plugin_version = text("version");
    object.plugin_author = text("author");
    object.plugin_bundle_id = text("bundle_id");
    return object;
}

namespace {

// The logging registry is made on first use: made here, before the queue's thread first logs, it
// is never made on two threads at once.
std::unique_ptr<platform::SerialQueue> makePluginQueue() {
    spdlog::default_logger_raw();
    return std::make_unique<platform::SerialQueue>("plugins");
}

}  // namespace

PluginManager::PluginManager(Folders folders, platform::SettingsStore& settings, platform::MainQueue& mainQueue)
    : folders_(std::move(folders)), settings_(settings), mainQueue_(mainQueue), queue_(makePluginQueue()) {
    // The counts are read before the first task is queued, so this thread can fill countDict_
    // without a lock. Stored values that are not integers are skipped, and those plug-ins start
    // again from 0.
    if (const auto stored = settings_.value(kCountsKey)) {
        if (const auto* dictionary = stored->get<platform::SettingDictionary>()) {
            for (const auto& [bundleId, value] : *dictionary)
                if (const auto* number = value.get<std::int64_t>()) countDict_[bundleId] = *number;
        }
    }
    // Queued first, so on a serial queue each later task finds the runtimes loaded.
    queue_->async([this] { loadRuntimes(); });
}

PluginManager::~PluginManager() {
    // The states are destroyed on the queue, after the tasks queued before, so no Lua state closes
    // while a plug-in runs in it. The queue itself goes last.
    queue_->sync([this] {
        clipState_.reset();
        systemClipState_.reset();
    });
    queue_.reset();
}

PluginManager::Folders PluginManager::defaultFolders() {
    return Folders{PathHelper::getPluginsBaseDir(), executableFolder() + "/../share/tessaly/plugins.bundle",
                   PathHelper::getTmpDir()};
}

PluginManager& PluginManager::sharedInstance() {
    static PluginManager manager(defaultFolders(), platform::SettingsStore::shared(), platform::MainQueue::shared());
    return manager;
}

void PluginManager::loadRuntimes() {
    // Must precede load_plugins: the hook is called while each plug-in loads, and one loaded
    // earlier would have no app module.
    plugins::set_native_library_hook(&PluginManager::registerAppLibrary);
    std::error_code ignored;
    std::filesystem::create_directories(folders_.userPlugins, ignored);
    std::filesystem::create_directories(folders_.tmp, ignored);
    clipState_ = plugins::new_clip_state();
    plugins::init_with_path(folders_.userPlugins, folders_.tmp, *clipState_);
    plugins::load_plugins(clipState_.get());
    // The built-in plug-ins get a state of their own, so an install or removal, which reloads the
    // whole list of the user's state, leaves them running as they are.
    systemClipState_ = plugins::new_clip_state();
    plugins::init_with_path(folders_.builtInPlugins, folders_.tmp, *systemClipState_);
    plugins::load_plugins(systemClipState_.get());
    makeLists();
}

void PluginManager::registerAppLibrary(lua_State* L) {
    spdlog::debug("Plug-ins: a plug-in state gets the app module");
    // The last argument also makes the module a global, so plug-ins can use `app` without require.
    // The call leaves a copy of the module on the stack, which the pop removes.
    luaL_requiref(L, "app", luaopen_app, 1);
    lua_pop(L, 1);
}

void PluginManager::addPlugins(const plugins::clip_plugin_state& state, bool builtIn,
                               std::map<std::string, PluginObject>& into) const {
    for (const auto& record : state.plugin_list) {
        // The bundle id is the map key and names the plug-in in later calls, so a record whose id
        // is not UTF-8 is left out instead of being listed under a changed id.
        if (!isUtf8(record->bundle_id)) continue;
        const auto count = countDict_.find(record->bundle_id);
        into[record->bundle_id] = descriptorOf(*record, builtIn, count == countDict_.end() ? 0 : count->second);
    }
}

template <class Result>
std::optional<Result> PluginManager::onQueueWithin(std::function<Result()> work) {
    // A task already on the queue would wait for itself until the time ran out, so the work runs
    // directly.
    if (queue_->isCurrent()) return work();
    struct Shared {
        std::mutex mutex;
        std::condition_variable finished;
        std::optional<Result> value;
        bool abandoned = false;
    };
    // Held by both sides, because the caller may give up and return while the work is still
    // running; the mutex and the value must outlive whichever side ends first.
    auto shared = std::make_shared<Shared>();
    queue_->async([shared, work = std::move(work)] {
        {
            std::lock_guard lock(shared->mutex);
            if (shared->abandoned) return;  // the caller has gone: nothing runs for it
        }
        // Runs without the lock, so the waiting caller can wake at its time limit and set
        // `abandoned` while the work goes on.
        Result value = work();
        std::lock_guard lock(shared->mutex);
        shared->value = std::move(value);
        shared->finished.notify_all();
    });
    std::unique_lock lock(shared->mutex);
    // The flag is set under the same mutex the task takes before starting. Work that had not
    // started sees it and is skipped; work already running goes to its end, and its value is
    // thrown away.
    if (!shared->finished.wait_for(lock, kWaitBound, [&] { return shared->value.has_value(); })) {
        shared->abandoned = true;
        return std::nullopt;
    }
    return std::move(shared->value);
}

PluginManager::Lists PluginManager::makeLists() const {
    Lists lists;
    // Either state can still be absent, and then adds nothing.
    if (systemClipState_) addPlugins(*systemClipState_, true, lists.all);
    if (clipState_) addPlugins(*clipState_, false, lists.user);
    // User entries are written over built-in ones. With built-in A and B and user B and C, `all`
    // holds A, the user's B, and C.
    for (const auto& [bundleId, object] : lists.user) lists.all[bundleId] = object;
    // lists() reads the copy on the caller's thread when the queue is too slow, hence the lock
    // even though this runs on the queue.
    std::lock_guard lock(listsMutex_);
    lastLists_ = lists;
    return lists;
}

PluginManager::Lists PluginManager::lists() {
    if (auto fresh = onQueueWithin<Lists>([this] { return makeLists(); })) return std::move(*fresh);
    spdlog::warn("Plug-ins: the plug-in queue is busy; the last list is shown");
    std::lock_guard lock(listsMutex_);
    return lastLists_;
}

std::map<std::string, PluginObject> PluginManager::listPlugins() { return lists().all; }

std::map<std::string, PluginObject> PluginManager::listUserPlugins() { return lists().user; }

std::optional<std::string> PluginManager::processText(const std::string& text, const PluginObject& descriptor) {
    // Descriptors made from store entries are not loaded, so they are turned away before the queue
    // is involved.
    if (!descriptor.loaded || !descriptor.plugin_bundle_id) return std::nullopt;
    struct Run {
        bool ran = false;
        std::optional<std::string> result;
    };
    // The text and the id are captured by value: after a timeout the task can still be running
    // when the caller's strings are gone.
    const auto run = onQueueWithin<Run>([this, text, bundleId = *descriptor.plugin_bundle_id] {
        Run run;
        plugins::plugin* live = findPlugin(clipState_.get(), bundleId);
        if (!live) live = findPlugin(systemClipState_.get(), bundleId);
        if (!live) return run;
        // Separates a plug-in that ran and gave nothing from one that was not found; only the
        // first changes the counts and has them stored.
        run.ran = true;
        run.result = plugins::plugin_execute_text(*live, text);
        // An unusable result is dropped, but the run is still counted on the next line.
        if (run.result && !isUtf8(*run.result)) run.result.reset();
        ++countDict_[bundleId];
        return run;
    });
    if (!run) {
        spdlog::warn("Plug-ins: the plug-in queue is busy; the plug-in did not run");
        return std::nullopt;
    }
    if (run->ran) storeCountDict();
    return run->result;
}

std::set<std::string> PluginManager::builtInBundleIds() const {
    std::set<std::string> ids;
    // Covers the built-in plug-ins that loaded; before loading, the set is empty.
    if (systemClipState_)
        for (const auto& record : systemClipState_->plugin_list) ids.insert(record->bundle_id);
    return ids;
}

void PluginManager::installPlugin(const std::string& packageFile, std::function<void(int)> complete,
                                  std::optional<std::string> expectedBundleId, bool replaceInstalled) {
    queue_->async([this, packageFile, complete = std::move(complete), expectedBundleId = std::move(expectedBundleId),
                   replaceInstalled] {
        // Stays the result when there is no user state to install into, so `complete` is still
        // called with a failure code.
        int result = plugins::INSTALL_NO_PACKAGE;
        if (clipState_) {
            plugins::install_options options;
            options.expectedBundleId = expectedBundleId;
            // The runtime knows one folder's state at a time, so the ids of the other state are
            // handed over for it to refuse.
            options.builtInBundleIds = builtInBundleIds();
            options.replaceInstalled = replaceInstalled;
            result = plugins::install_plugin(packageFile, *clipState_, options);
        }
        // Made before the completion is posted, so a caller that asks for the lists from its
        // completion gets the new plug-ins even if the queue is busy again.
        makeLists();
        // The callback and the result are captured by value, without the manager, so the
        // completion does not depend on the manager's lifetime.
        mainQueue_.async([complete, result] { complete(result); });
    });
}

void PluginManager::inspectPackage(const std::string& packageFile, std::function<void(PackageSummary)> complete) {
    queue_->async([this, packageFile, complete = std::move(complete)] {
        PackageSummary summary;
        plugins::package_summary read;
        summary.result =
            clipState_ ? plugins::inspect_package(packageFile, *clipState_, read) : plugins::INSTALL_NO_PACKAGE;
        // On failure only `result` is set. nextInstallStep looks at it first and ignores the other
        // fields then.
        if (summary.result == plugins::INSTALL_OK) {
            summary.bundleId = read.bundle_id;
            summary.name = utf8OrEmpty(read.name);
            summary.version = utf8OrEmpty(read.version);
            summary.builtIn = builtInBundleIds().count(read.bundle_id) > 0;
            // Three outcomes: a loaded plug-in gives its version, a plug-in folder on disk that
            // did not load gives a present but blank version, and nothing installed leaves
            // nullopt. The middle case matters because installing would still replace that folder.
            if (plugins::plugin* installed = findPlugin(clipState_.get(), read.bundle_id))
                summary.installedVersion = utf8OrEmpty(installed->version);
            else if (plugins::is_installed(*clipState_, read.bundle_id))
                summary.installedVersion = std::string();
        }
        mainQueue_.async([complete, summary] { complete(summary); });
    });
}

void PluginManager::removePlugin(const PluginObject& descriptor, std::function<void()> complete) {
    // Only the bundle id is taken along; the live plug-in is looked up when the task runs, since
    // earlier tasks may have replaced or removed it.
    queue_->async([this, bundleId = descriptor.plugin_bundle_id, complete = std::move(complete)] {
        // Only a user plug-in is removed: the application's own files stay as they are.
        plugins::plugin* live = bundleId ? findPlugin(clipState_.get(), *bundleId) : nullptr;
        if (live) plugins::remove_plugin(live->path, *clipState_);
        makeLists();
        mainQueue_.async(complete);
    });
}

void PluginManager::storeCountDict() {
    // Queued because countDict_ may be read only there. The whole dictionary is written each time,
    // so a later store also carries counts an earlier one missed.
    queue_->async([this] {
        platform::SettingDictionary stored;
        for (const auto& [bundleId, count] : countDict_) stored[bundleId] = platform::SettingValue(count);
        settings_.setValue(kCountsKey, platform::SettingValue(std::move(stored)));
    });
}

std::map<std::string, std::int64_t> PluginManager::countDict() {
    // A busy queue gives an empty map, which looks the same as no counts at all.
    return onQueueWithin<std::map<std::string, std::int64_t>>([this] { return countDict_; })
        .value_or(std::map<std::string, std::int64_t>{});
}

}  // namespace tessaly
