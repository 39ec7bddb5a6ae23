#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

namespace platform {
class MainQueue;
}

// The address of the update feed on the update service's base address: the path
// "/mac_update/" with device_type, device_token, version and encrypt=1, in this order, the
// values appended as they are.
std::string makeFeedURL(std::string_view updateBase, std::string_view deviceType, std::string_view deviceToken,
                        std::string_view version);
// The same with this installation's values.
std::string makeFeedURL(std::string_view updateBase);

// One release the feed announces.
struct FeedRelease {
    std::string version;
    std::string link;
};

// An RSS 2.0 feed: every <item> with a version (its <enclosure version="...">, else its <title>)
// and an http or https <link>; the release with the highest version. Nothing for a malformed feed or one
// without a usable item.
std::optional<FeedRelease> newestRelease(std::string_view feed);

// What a check found.
struct UpdateCheckResult {
    // Failed: no answer came (network, time-out, TLS). FeedMissing: the server answered with a
    // status outside 200-299. FeedUnreadable: it answered, but not with a feed that names a release.
    enum class Outcome { Newer, UpToDate, Failed, FeedMissing, FeedUnreadable };
    Outcome outcome = Outcome::Failed;
    std::optional<FeedRelease> release;  // set for Newer
    int status = 0;                      // the HTTP status, for FeedMissing
};

// Compares the feed's newest release with the running short version; FeedUnreadable without one.
UpdateCheckResult judgeFeed(std::string_view feed, std::string_view runningVersion);

// Fetches the feed off the GUI thread through the service client's transfer layer and reports
// on the main queue. It never downloads or runs anything else. Dropping the checker drops the
// report of a check in flight.
class UpdateChecker {
public:
    using Completion = std::function<void(const UpdateCheckResult&)>;

    UpdateChecker();
    ~UpdateChecker();

    // No update base in the service settings: no request, and false.
    bool check(Completion completion);
    // The feed address, or nothing without an update base.
    static std::optional<std::string> feedURL();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tessaly
