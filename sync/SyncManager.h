#pragma once

#include "store/history/ServiceClip.h"

#include "service/proto/calls.pb.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tessaly::sync {

// The kinds of hash-list sync; the raw value travels in the request's `type`.
enum class TypeOfSync : std::uint8_t { none, all, non_fav, fav };
std::optional<TypeOfSync> typeOfSyncFrom(std::string_view raw);
const char* rawValueOf(TypeOfSync type);

// A count of calls still unanswered; the run's thread waits until it is back at zero.
class SyncGroup {
public:
    void enter();
    void leave();
    void wait();

private:
    std::mutex mutex_;
    std::condition_variable done_;
    int count_ = 0;
};

// One hash-list sync: asks for the account's hashes of its kind, fetches the missing clips in
// batches of 100 (all batches sent before the first answer is handled) and merges each clip on
// the main thread. main() blocks its thread until every answer has been handled; then it starts
// the favourite loop (kind fav) and the file loop.
class SyncTask {
public:
    explicit SyncTask(TypeOfSync type) : type_(type) {}
    TypeOfSync type() const { return type_; }
    void main();

private:
    void onHashListResponse(const std::optional<SyncPullHashListResponse>& answer, int status);
    void pullMissing(const SyncPullHashListResponse& answer);
    void onPullResponse(const std::optional<SyncPullResponse>& answer, int status);
    // Merges the clips from `from` on in pieces, one main-queue block each, so the windows stay
    // live; after the last piece, what follows a batch.
    void mergeFrom(std::shared_ptr<const std::vector<ServiceClip>> clips, std::size_t from);

    TypeOfSync type_;
    std::shared_ptr<SyncGroup> group_ = std::make_shared<SyncGroup>();
};

// Schedules hash-list syncs: at most one run per kind is queued or running; a request for a
// kind already scheduled is dropped. Each run has a worker thread of its own.
class SyncManager {
public:
    static constexpr const char* TYPE_ALL = "all";
    static constexpr const char* TYPE_NON_FAV = "non_fav";
    static constexpr const char* TYPE_FAV = "fav";

    static SyncManager& sharedInstance();

    // Runs `sync` when the vault key is loaded and the text names a kind; no login test.
    void syncWithType(const std::string& type);
    void sync(TypeOfSync type);
    bool isSyncingWithType(const std::string& type);

private:
    void finished(TypeOfSync type);

    std::mutex lock_;
    std::set<TypeOfSync> runningSet_;
};

}  // namespace tessaly::sync
