#pragma once

#include "core/Notifications.h"
#include "platform/NotificationCenter.h"
#include "service/proto/calls.pb.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessaly::sync {

// The account's cloud quotas as the service last reported them ("traffic/statistic"): the colour
// of the status menu's usage item and whether today's upload quota is used up. The counters that
// come back with every clip creation start a fresh fetch when they show the quota in another band.
// `traffic` and `processing` belong to the main thread; the observers only hand over to it.
class TrafficManager : public std::enable_shared_from_this<TrafficManager> {
public:
    static constexpr const char* TRAFFIC_CHANGED = "TRAFFIC_CHANGED";
    static constexpr const char* REFRESH_TRAFFIC = kRefreshTrafficNotification;

    using Completion = std::function<void(const TrafficResponse& answer)>;
    using Callback = std::function<void(std::optional<TrafficResponse> answer, int status)>;
    // Sends one "traffic/statistic" call; the callback runs once, on the main thread.
    using Fetch = std::function<void(Callback callback)>;

    // The manager that observes `center` for the pushed counters until it is destroyed.
    static std::shared_ptr<TrafficManager> make(platform::NotificationCenter& center, Fetch fetch);
    // The process's manager over the default centre and the remote calls; lives until exit.
    static TrafficManager& sharedInstance();
    ~TrafficManager();

    std::string lightColor() const;
    bool isExceed() const;
    const std::optional<TrafficResponse>& traffic() const { return traffic_; }
    bool processing() const { return processing_; }

    // One call unless one is in flight (then the request and its completion are dropped).
    void refresh(Completion completion = {});
    void handleTrafficResponse(std::optional<TrafficResponse> answer, int status, Completion completion);
    void refetchForUploadBand(std::int64_t size, std::int64_t limit);
    void refetchForStorage();

private:
    TrafficManager(platform::NotificationCenter& center, Fetch fetch);
    void observe();
    void receiveSyncTraffic(const platform::Notification& notification);
    void receiveSyncStorage(const platform::Notification& notification);
    Completion postingTrafficChanged();

    platform::NotificationCenter& center_;
    Fetch fetch_;
    std::optional<TrafficResponse> traffic_;
    bool processing_ = false;
    platform::NotificationCenter::Token trafficToken_ = 0;
    platform::NotificationCenter::Token storageToken_ = 0;
};

// The band of an upload pair (limit not 0): the quota used up, more than three quarters used, or less.
enum class UploadBand : std::uint8_t { low, near, full };
UploadBand uploadBandOf(std::int64_t size, std::int64_t limit);

}  // namespace tessaly::sync
