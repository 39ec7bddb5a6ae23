/*
 * Gets a plug-in package from the cache or by download and hands it to the plug-in manager.
 * installPackageFromUrl() checks the request and picks the route; the download's handler is given
 * the serial queue, stores the body in the cache and then queues install() on the main queue. The
 * caller learns the outcome through the completion. The set of running downloads is shared between
 * the caller and that handler, so a mutex guards it.
 */
#include "plugins/ClipPluginPackageHelper.h"

#include "core/Hash.h"
#include "core/Notifications.h"
#include "platform/NotificationCenter.h"
#include "platform/Queues.h"
#include "plugins/PluginManager.h"
#include "service/ServiceSettings.h"
#include "service/http/HttpClient.h"
#include "store/paths/PathHelper.h"

#include <spdlog/spdlog.h>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace tessaly {

namespace {

bool isHttpsURL(const std::string& text) {
    const QUrl url(QString::fromUtf8(text.c_str()), QUrl::StrictMode);
    return url.isValid() && url.scheme() == "https" && !url.host().isEmpty();
}

// The stream is flushed before its state is read, since buffered bytes may fail only then, for
// instance on a full disk. A file that cannot be opened gives false too: the stream is already in
// a failed state.
bool writeWhole(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

}  // namespace

ClipPluginPackageHelper::ClipPluginPackageHelper(PluginManager& manager, platform::MainQueue& mainQueue,
                                                 platform::NotificationCenter& notifications, Options options)
    : manager_(manager),
      mainQueue_(mainQueue),
      notifications_(notifications),
      options_(std::move(options)),
      queue_(std::make_unique<platform::SerialQueue>("pluginpackage download manager")),
      http_(std::make_unique<service::HttpClient>("pluginpackage.download.clipboard")) {}

ClipPluginPackageHelper::~ClipPluginPackageHelper() {
    // The client goes before the queue because its requests were handed a reference to that queue.
    // Both go while the mutex and the set used by the download handler still exist.
    http_.reset();
    queue_.reset();
}

ClipPluginPackageHelper& ClipPluginPackageHelper::sharedInstance() {
    const auto defaultOptions = [] {
        const auto settings = service::ServiceConfig::current();
        return Options{PathHelper::getTmpDir(), PathHelper::getPluginsPackageCachePath(),
                       settings ? settings->caFile : std::nullopt};
    };
    // The options are worked out once, on the first call; a CA file configured later does not
    // reach this instance.
    static ClipPluginPackageHelper helper(PluginManager::sharedInstance(), platform::MainQueue::shared(),
                                          platform::NotificationCenter::defaultCenter(), defaultOptions());
    return helper;
}

// With the version in the name, a new version gets its own cache file and does not pick up the old
// package. Missing fields count as empty: bundle id "a" without a version hashes "a_".
std::string ClipPluginPackageHelper::fileNameFromPlugin(const PluginObject& plugin) {
    return md5String(plugin.plugin_bundle_id.value_or("") + "_" + plugin.plugin_version.value_or("")) + ".cpk";
}

// Reports through the main queue, so a request refused at once and a download that failed on the
// serial queue end in the same place. Observers get the notice before the completion runs.
void ClipPluginPackageHelper::finish(std::function<void(bool)> complete, bool installed) {
    mainQueue_.async([this, complete = std::move(complete), installed] {
        if (installed) notifications_.post(kPluginChangedNotification);
        if (complete) complete(installed);
    });
}

void ClipPluginPackageHelper::install(const std::string& package, const PluginObject& plugin, bool deleteWhenBroken,
                                      std::function<void(bool)> complete) {
    manager_.installPlugin(
        package,
        [this, package, deleteWhenBroken, complete = std::move(complete)](int result) mutable {
            if (result != 0) {
                spdlog::error("plugin install err: {}", result);
                // A cached package that does not install is fetched again next time.
                if (deleteWhenBroken) std::remove(package.c_str());
            }
            // Already on the main queue: the notice and the completion follow at once.
            if (result == 0) notifications_.post(kPluginChangedNotification);
            if (complete) complete(result == 0);
        },
        plugin.plugin_bundle_id);
}

void ClipPluginPackageHelper::installPackageFromUrl(const std::optional<std::string>& url, const PluginObject& plugin,
                                                    std::function<void(bool)> complete) {
    // Checked before the disk or the network is touched. The bundle id is required because it is
    // part of the cache name and is passed to installPlugin().
    if (!url || !isHttpsURL(*url) || !plugin.plugin_bundle_id) {
        spdlog::error("plugin url error: the address is missing or not https");
        finish(std::move(complete), false);
        return;
    }
    // Errors are ignored here: without the tmp directory writeWhole() fails, and without the cache
    // directory the rename does, and either is logged there.
    std::error_code ignored;
    std::filesystem::create_directories(options_.cacheDir, ignored);
    std::filesystem::create_directories(options_.tmpDir, ignored);
    const std::string name = fileNameFromPlugin(plugin);
    const std::string cached = options_.cacheDir + "/" + name;
    const std::string target = options_.tmpDir + "/" + name;
    // With a cached file, install() is called directly on the caller's thread and no download is
    // registered.
    if (std::filesystem::is_regular_file(cached, ignored)) {
        install(cached, plugin, true, std::move(complete));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // insert() tests and claims the address in one step under the lock, so two callers cannot
        // both start the same download.
        if (!inFlight_.insert(*url).second) {
            spdlog::error("plugin download task existed!");
            mainQueue_.async([complete = std::move(complete)] {
                if (complete) complete(true);
            });
            return;
        }
    }
    service::HttpRequest request;
    request.url = *url;
    request.caFile = options_.caFile;
    request.maxBodyBytes = kMaxPackageBytes;
    http_->start(std::move(request), *queue_,
                 [this, address = *url, plugin, cached, target,
                  complete = std::move(complete)](service::HttpResponse answer) mutable {
                     {
                         std::lock_guard lock(mutex_);
                         // Released before the answer is examined, so a failed download leaves the
                         // address free for another try.
                         inFlight_.erase(address);
                     }
                     if (answer.error) {
                         spdlog::error("plugin download failed! status {}", answer.status);
                         finish(std::move(complete), false);
                         return;
                     }
                     // The body is written under tmp and then renamed, so a half-written file does
                     // not appear under the cache name. A failed write skips the rename. After
                     // either failure the tmp file is removed and install() still runs on the
                     // cache path, so its result decides what the completion gets.
                     if (!writeWhole(target, answer.body) || std::rename(target.c_str(), cached.c_str()) != 0) {
                         spdlog::error("plugin moved failed: {}", std::strerror(errno));
                         std::remove(target.c_str());
                     }
                     mainQueue_.async([this, cached, plugin, complete = std::move(complete)]() mutable {
                         install(cached, plugin, true, std::move(complete));
                     });
                 });
}

}  // namespace tessaly
