/*
 * Builds the update feed's address, fetches the feed and decides whether it names a release newer
 * than the running one. A check runs from the service settings through the HTTP client to a reply
 * queue, where the XML is parsed and judged, and ends with a report on the main queue. The checker
 * and its callbacks meet in one State object, which the callbacks hold only weakly, so that
 * dropping the checker silences them.
 */
#include "app/settings/UpdateFeed.h"

#include "core/DeviceInfo.h"
#include "platform/Queues.h"
#include "service/ServiceSettings.h"
#include "service/http/HttpClient.h"
#include "store/settings/DeviceToken.h"
#include "store/settings/Utils.h"

#include <QUrl>
#include <QXmlStreamReader>

#include <cctype>
#include <mutex>

namespace tessaly {

// Nothing is percent-encoded here, so a value holding "&" or a space would change the query;
// callers pass values that are already fit for a URL.
std::string makeFeedURL(std::string_view updateBase, std::string_view deviceType, std::string_view deviceToken,
                        std::string_view version) {
    std::string url(updateBase);
    url += "/mac_update/?device_type=";
    url += deviceType;
    url += "&device_token=";
    url += deviceToken;
    url += "&version=";
    url += version;
    url += "&encrypt=1";
    return url;
}

std::string makeFeedURL(std::string_view updateBase) {
    return makeFeedURL(updateBase, deviceType(), deviceToken(), appVersionString());
}

namespace {

// The feed's link is handed to the desktop's opener: a web page, never a file or a program.
bool isWebLink(const QString& link) {
    // Strict mode rejects malformed input instead of repairing it, so the validity test below has
    // something to catch.
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

}  // namespace

// Walks the feed once and keeps the best item so far. An item without a usable version or web link
// is skipped without spoiling the others, while an XML error anywhere discards the whole feed,
// including items already accepted.
std::optional<FeedRelease> newestRelease(std::string_view feed) {
    QXmlStreamReader reader(QByteArray(feed.data(), static_cast<qsizetype>(feed.size())));
    std::optional<FeedRelease> newest;
    bool sawRss = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement()) continue;
        if (reader.name() == QLatin1String("rss")) sawRss = true;
        if (reader.name() != QLatin1String("item")) continue;
        QString title, link, enclosureVersion;
        // The inner loop ends at the item's own end tag. readElementText() consumes the child up
        // to its end tag, so that tag is never mistaken for the item's. The atEnd() test stops the
        // loop when the feed breaks off inside an item.
        while (!(reader.isEndElement() && reader.name() == QLatin1String("item")) && !reader.atEnd()) {
            reader.readNext();
            if (!reader.isStartElement()) continue;
            if (reader.name() == QLatin1String("title")) {
                title = reader.readElementText().trimmed();
            } else if (reader.name() == QLatin1String("link")) {
                link = reader.readElementText().trimmed();
            } else if (reader.name() == QLatin1String("enclosure")) {
                // Looked up by qualified name: an attribute with a namespace prefix does not
                // match, and the title then supplies the version.
                enclosureVersion = reader.attributes().value(QLatin1String("version")).toString().trimmed();
            }
        }
        const auto version = (enclosureVersion.isEmpty() ? title : enclosureVersion).toStdString();
        if (version.empty() || !isWebLink(link)) continue;
        // The cast keeps isdigit() defined for bytes above 127, as in a title that starts with
        // non-ASCII text.
        if (!std::isdigit(static_cast<unsigned char>(version.front()))) continue;  // not a version
        if (!newest) {
            newest = FeedRelease{version, link.toStdString()};
            continue;
        }
        // When the two versions yield no larger one, the earlier item stays.
        const auto larger = Utils::largeVersion(newest->version, version);
        if (larger && *larger == version) newest = FeedRelease{version, link.toStdString()};
    }
    // The rss flag separates a feed from other well-formed XML, such as an XHTML error page served
    // with a success status.
    if (reader.hasError() || !sawRss) return std::nullopt;
    return newest;
}

// Newer needs a positive answer from the comparison: running 2.1 against a feed's 2.3 gives 2.3,
// which is the release's version. If the comparison gives nothing, the result is UpToDate, so the
// user is not sent to a release that could not be ranked.
UpdateCheckResult judgeFeed(std::string_view feed, std::string_view runningVersion) {
    const auto release = newestRelease(feed);
    if (!release) return {UpdateCheckResult::Outcome::FeedUnreadable, std::nullopt};
    const std::string running(runningVersion);
    const auto larger = Utils::largeVersion(running, release->version);
    if (larger && *larger == release->version) {
        return {UpdateCheckResult::Outcome::Newer, release};
    }
    return {UpdateCheckResult::Outcome::UpToDate, std::nullopt};
}

struct UpdateChecker::State {
    platform::SerialQueue replies{"update feed replies"};  // outlives the client's completions
    service::HttpClient client{"update feed"};
    std::mutex mutex;
    // Guarded by mutex; cleared once, by the checker's destructor.
    bool alive = true;
};

UpdateChecker::UpdateChecker() : state_(std::make_shared<State>()) {}

UpdateChecker::~UpdateChecker() {
    // Clearing the flag covers the moment when a report has already locked its weak pointer and so
    // keeps State alive past the checker.
    std::lock_guard lock(state_->mutex);
    state_->alive = false;
}

std::optional<std::string> UpdateChecker::feedURL() {
    const auto settings = service::ServiceConfig::current();
    if (!settings || !settings->updateBase || settings->updateBase->empty()) return std::nullopt;
    // Trailing slashes go because makeFeedURL() adds a path that starts with one; a base ending in
    // "//" would otherwise give three in a row.
    auto base = *settings->updateBase;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return makeFeedURL(base);
}

// On false the completion is dropped and never called, so the caller must not wait for a report.
bool UpdateChecker::check(Completion completion) {
    const auto url = feedURL();
    if (!url) return false;
    const auto settings = service::ServiceConfig::current();
    service::HttpRequest request;
    request.url = *url;
    // The settings are read a second time after feedURL(), so they are tested again; without them
    // the request keeps its own defaults.
    if (settings) {
        request.caFile = settings->caFile;
        request.connectTimeout = settings->connectTimeout;
        request.idleTimeout = settings->idleTimeout;
        request.deadline = settings->requestDeadline;
    }
    // A strong pointer here would let the client's pending request own the State that owns the
    // client.
    std::weak_ptr<State> weak = state_;
    state_->client.start(std::move(request), state_->replies,
                         [weak, completion = std::move(completion)](service::HttpResponse response) {
                             UpdateCheckResult result;
                             if (!response.error) {
                                 const std::string body(response.body.begin(), response.body.end());
                                 result = judgeFeed(body, appShortVersion());
                             } else if (response.status > 0) {
                                 // An error with a status means the server did answer; with no
                                 // status the result keeps its initial Failed.
                                 result.outcome = UpdateCheckResult::Outcome::FeedMissing;
                                 result.status = response.status;
                             }
                             platform::MainQueue::shared().async([weak, completion, result] {
                                 const auto state = weak.lock();
                                 if (!state) return;
                                 {
                                     // The lock is released before the completion runs. The
                                     // completion may destroy the checker, whose destructor takes
                                     // this same mutex, and the local shared pointer keeps State
                                     // valid meanwhile.
                                     std::lock_guard lock(state->mutex);
                                     if (!state->alive) return;
                                 }
                                 completion(result);
                             });
                         });
    return true;
}

}  // namespace tessaly
