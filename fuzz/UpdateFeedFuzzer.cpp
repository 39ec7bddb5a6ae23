// The update feed reader: any bytes the update service answers give a release with a version
// and a web link, or nothing; the check's verdict agrees with the reader.
#include "app/settings/UpdateFeed.h"
#include "fuzz/FuzzInput.h"

#include <QUrl>

#include <cctype>
#include <string_view>

namespace {

using tessaly::UpdateCheckResult;
using tessaly::fuzz::broken;

// StrictMode makes QUrl reject a malformed link instead of repairing it. The host is tested
// separately because a link such as "https:page" has an accepted scheme but names no host.
bool isWebLink(const std::string& link) {
    const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view feed(reinterpret_cast<const char*>(data), size);
    const auto release = tessaly::newestRelease(feed);
    const auto judged = tessaly::judgeFeed(feed, "1.0");
    if (!release) {
        // The two calls must agree on failure too. Returning here also guards the code below,
        // which dereferences release.
        if (judged.outcome != UpdateCheckResult::Outcome::FeedUnreadable)
            broken("a feed without a release is not judged unreadable");
        return 0;
    }
    // Emptiness is tested first because front() needs a character, and the cast is needed because
    // isdigit is undefined for negative char values.
    if (release->version.empty() || !std::isdigit(static_cast<unsigned char>(release->version.front())))
        broken("a release without a version", release->version);
    if (!isWebLink(release->link)) broken("a release whose link is not a web page", release->link);
    if (judged.outcome != UpdateCheckResult::Outcome::Newer && judged.outcome != UpdateCheckResult::Outcome::UpToDate)
        broken("a feed with a release fails the check");
    // Only a Newer verdict has to carry the release; for UpToDate its presence is not checked.
    if (judged.outcome == UpdateCheckResult::Outcome::Newer &&
        (!judged.release || judged.release->link != release->link))
        broken("the newer release is not the feed's newest");
    // Whatever form the version text takes, it must not count as newer than itself.
    if (tessaly::judgeFeed(feed, release->version).outcome != UpdateCheckResult::Outcome::UpToDate)
        broken("the running version of the newest release is not up to date", release->version);
    return 0;
}
