/*
 * Keeps the last quota answer and decides when it must be fetched again. Pushed counters arrive as
 * JSON objects in notifications; the observers check them and queue the comparison with the cached
 * answer on the main queue. A counter that disagrees with the cache leads to refresh, which lets
 * one call through at a time. handleTrafficResponse then replaces or drops the cached answer and
 * queues the notifications that tell others about it.
 */
#include "sync/TrafficManager.h"

#include "core/Notifications.h"
#include "platform/Queues.h"
#include "service/IfaceManager.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace tessaly::sync {
namespace {

constexpr const char* kGreen = "#32a864";
constexpr const char* kYellow = "#ffc908";
constexpr const char* kRed = "#ff0808";

// A member that is a number, as a 64-bit integer; nothing for anything else.
std::optional<std::int64_t> integerMember(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (it->is_number_float()) {
        const double value = it->get<double>();
        // The bound lies just below 2^63 (about 9.22e18), because converting a double outside the
        // 64-bit range is undefined. Fractions are cut off: 3.9 becomes 3.
        if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
}

// The pointer form of any_cast yields null for another type instead of throwing. The result points
// into the notification, so callers copy the numbers out before they queue work.
const nlohmann::json* dictionaryOf(const platform::Notification& notification) {
    const auto* object = std::any_cast<nlohmann::json>(&notification.object);
    return object && object->is_object() ? object : nullptr;
}

void sendTrafficRequest(TrafficManager::Callback callback) {
    TrafficRequest request;
    *request.mutable_common() = service::IfaceManager::commonParams();
    service::IfaceManager::sharedInstance().request<TrafficResponse>(request, std::move(callback));
}

}  // namespace

// With limit 100, sizes up to 75 are low, 76 to 99 are near and 100 or more is full. The quarter
// is an integer division: with limit 10 it is 2, so near starts at 9.
UploadBand uploadBandOf(std::int64_t size, std::int64_t limit) {
    if (size >= limit) return UploadBand::full;
    if (size > limit - limit / 4) return UploadBand::near;
    return UploadBand::low;
}

// Observing is a second step because weak_from_this gives an empty pointer until a shared_ptr owns
// the object, so calling observe from the constructor would leave the observers without a manager.
std::shared_ptr<TrafficManager> TrafficManager::make(platform::NotificationCenter& center, Fetch fetch) {
    std::shared_ptr<TrafficManager> manager(new TrafficManager(center, std::move(fetch)));
    manager->observe();
    return manager;
}

TrafficManager& TrafficManager::sharedInstance() {
    static auto* manager = new std::shared_ptr<TrafficManager>(
        make(platform::NotificationCenter::defaultCenter(), sendTrafficRequest));  // observes for the whole process
    return **manager;
}

TrafficManager::TrafficManager(platform::NotificationCenter& center, Fetch fetch)
    : center_(center), fetch_(std::move(fetch)) {}

TrafficManager::~TrafficManager() {
    center_.removeObserver(trafficToken_);
    center_.removeObserver(storageToken_);
}

void TrafficManager::observe() {
    // The observers hold a weak pointer: a strong one kept by the centre would keep the manager
    // alive, and its destructor, which removes them, would not run.
    std::weak_ptr<TrafficManager> weak = weak_from_this();
    trafficToken_ = center_.addObserver(kPushPostTrafficNotification, [weak](const platform::Notification& n) {
        if (auto self = weak.lock()) self->receiveSyncTraffic(n);
    });
    storageToken_ = center_.addObserver(kPushPostStorageNotification, [weak](const platform::Notification& n) {
        if (auto self = weak.lock()) self->receiveSyncStorage(n);
    });
}

// The upload volume is judged first; full favourites turn the light yellow only when that volume
// is at most three quarters of its limit. Without an upload limit the light is green before
// storage is looked at.
std::string TrafficManager::lightColor() const {
    if (!traffic_ || traffic_->upload_limit() == 0) return kGreen;
    const std::int64_t size = traffic_->upload_size();
    const std::int64_t limit = traffic_->upload_limit();
    if (size > limit) return kRed;
    if (size > limit - limit / 4) return kYellow;
    if (traffic_->storage_fav_used() >= traffic_->storage_limit()) return kYellow;
    return kGreen;
}

bool TrafficManager::isExceed() const {
    return traffic_ && traffic_->upload_limit() != 0 && traffic_->upload_size() >= traffic_->upload_limit();
}

void TrafficManager::receiveSyncTraffic(const platform::Notification& notification) {
    const auto* info = dictionaryOf(notification);
    if (!info) return;
    const auto limit = integerMember(*info, "upload_limit");
    const auto size = integerMember(*info, "upload_size");
    // An upload limit of 0 stands for no quota, as in isExceed, and has no band to compare.
    if (!limit || !size || *limit == 0) return;
    platform::MainQueue::shared().async([weak = weak_from_this(), size = *size, limit = *limit] {
        if (auto self = weak.lock()) self->refetchForUploadBand(size, limit);
    });
}

void TrafficManager::receiveSyncStorage(const platform::Notification& notification) {
    const auto* info = dictionaryOf(notification);
    if (!info) return;
    const auto total = integerMember(*info, "total_limit_bytes");
    const auto favourites = integerMember(*info, "fav_usage_bytes");
    // A push passes only when favourites fill the whole storage, for example 100 of 100 bytes but
    // not 99.
    if (!total || !favourites || *favourites == 0 || *favourites < *total) return;
    platform::MainQueue::shared().async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->refetchForStorage();
    });
}

// Captures the centre rather than the manager, so the post still works after the manager is gone;
// the centre has to outlive the queued call.
TrafficManager::Completion TrafficManager::postingTrafficChanged() {
    return [&center = center_](const TrafficResponse&) { center.post(TRAFFIC_CHANGED); };
}

void TrafficManager::refetchForUploadBand(std::int64_t size, std::int64_t limit) {
    if (!traffic_) return refresh(postingTrafficChanged());
    const std::int64_t cachedSize = traffic_->upload_size();
    const std::int64_t cachedLimit = traffic_->upload_limit();
    switch (uploadBandOf(size, limit)) {
    case UploadBand::near:
        // With 80 of 100 pushed, a cached 90 of 100 is already in the band and needs no call,
        // while a cached 50 of 100 does.
        if (!(cachedLimit - cachedLimit / 4 < cachedSize && cachedSize < cachedLimit)) refresh();
        break;
    case UploadBand::low:
        if (cachedSize >= cachedLimit) refresh(postingTrafficChanged());
        break;
    case UploadBand::full:
        if (cachedSize < cachedLimit) refresh(postingTrafficChanged());
        break;
    }
}

void TrafficManager::refetchForStorage() {
    // Once the cached answer shows the storage as full, further pushes bring no news and start no
    // call.
    if (!traffic_ || traffic_->storage_fav_used() < traffic_->storage_limit()) refresh(postingTrafficChanged());
}

// The flag is cleared only in handleTrafficResponse, so a fetch that never called back would block
// later refreshes.
void TrafficManager::refresh(Completion completion) {
    if (processing_) return;
    processing_ = true;
    fetch_([weak = weak_from_this(), completion = std::move(completion)](std::optional<TrafficResponse> answer,
                                                                         int status) mutable {
        if (auto self = weak.lock()) self->handleTrafficResponse(std::move(answer), status, std::move(completion));
    });
}

// The flag is cleared before the early returns, so a failed call does not block the next one. A
// transport failure keeps the old answer, whereas a non-zero code drops it; in both cases the
// completion is not run.
void TrafficManager::handleTrafficResponse(std::optional<TrafficResponse> answer, int status, Completion completion) {
    processing_ = false;
    if (status != 200 || !answer) return;
    if (answer->code() != 0) {
        traffic_.reset();
        return;
    }
    auto& main = platform::MainQueue::shared();
    // Must be compared before the cached answer is overwritten; the first answer has nothing to
    // differ from and posts nothing here.
    if (traffic_ && traffic_->upload_limit() != answer->upload_limit())
        main.async([&center = center_] { center.post(kDataChangedNotification); });
    traffic_ = std::move(answer);
    // The completion gets its own copy, so a later answer cannot change what it sees, and it is
    // queued behind the data-changed post.
    if (completion) main.async([completion = std::move(completion), shown = *traffic_] { completion(shown); });
}

}  // namespace tessaly::sync
