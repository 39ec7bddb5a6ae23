#include "sync/SyncManager.h"

#include "core/Base64.h"
#include "core/Hash.h"
#include "core/Notifications.h"
#include "platform/NotificationCenter.h"
#include "platform/Queues.h"
#include "service/IfaceManager.h"
#include "service/proto/ServiceClipMessage.h"
#include "store/files/ClipFileManager.h"
#include "store/history/DBKeeper.h"
#include "store/settings/ClipUserDefaults.h"
#include "store/settings/ConfigureManager.h"
#include "sync/FileService.h"
#include "sync/PushLoops.h"
#include "vault/ZeroManager.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tessaly::sync {
namespace {

constexpr std::size_t kBatchSize = 100;
// Clips merged in one main-queue block: a few milliseconds of work.
constexpr std::size_t kMergePiece = 20;

// The service's key record as the vault's cipher check reads it; proto3 cannot tell an empty
// text from none, so empty texts are left out.
nlohmann::json cipherDictionary(const Cipher& cipher) {
    nlohmann::json dictionary = nlohmann::json::object();
    auto text = [&](const char* key, const std::string& value) {
        if (!value.empty()) dictionary[key] = value;
    };
    text("cipher", cipher.cipher());
    text("cipher_hash", cipher.cipher_hash());
    dictionary["cipher_timestamp"] = static_cast<std::int64_t>(cipher.cipher_timestamp());
    text("key_hash", cipher.key_hash());
    dictionary["key_timestamp"] = static_cast<std::int64_t>(cipher.key_timestamp());
    text("platform", cipher.platform());
    text("version", cipher.version());
    return dictionary;
}

bool gateOpen() {
    return ZeroManager::sharedInstance().state() != ZeroStateNone && ConfigureManager::sharedInstance().isLogined();
}

}  // namespace

// Matches the exact raw names, so the two conversions cannot drift apart; an unknown name gives
// nothing.
std::optional<TypeOfSync> typeOfSyncFrom(std::string_view raw) {
    for (auto type : {TypeOfSync::none, TypeOfSync::all, TypeOfSync::non_fav, TypeOfSync::fav})
        if (raw == rawValueOf(type)) return type;
    return std::nullopt;
}

const char* rawValueOf(TypeOfSync type) {
    switch (type) {
    case TypeOfSync::none: return "none";
    case TypeOfSync::all: return "all";
    case TypeOfSync::non_fav: return "non_fav";
    case TypeOfSync::fav: return "fav";
    }
    return "none";
}

// Must be called before the request it counts, or wait() could see zero too early.
void SyncGroup::enter() {
    std::lock_guard lock(mutex_);
    ++count_;
}

void SyncGroup::leave() {
    std::lock_guard lock(mutex_);
    if (--count_ <= 0) done_.notify_all();
}

void SyncGroup::wait() {
    std::unique_lock lock(mutex_);
    // The predicate covers a wake-up without cause and a group that reached zero before the wait
    // began.
    done_.wait(lock, [this] { return count_ <= 0; });
}

// Blocks its thread until the list request and the batches it led to are done, so it must not run
// on a thread that those callbacks need.
void SyncTask::main() {
    if (type_ == TypeOfSync::none) return;
    SyncPullHashListRequest request;
    *request.mutable_common() = service::IfaceManager::commonParams();
    request.set_type(rawValueOf(type_));
    request.set_limit(static_cast<std::int64_t>(ConfigureManager::sharedInstance().maxHistoryCount()));
    group_->enter();
    // main() returns only when the group is back at zero, so the task outlives every callback's
    // own work; the group itself stays alive until the last callback has left it.
    service::IfaceManager::sharedInstance().request<SyncPullHashListResponse>(
        request, [this, group = group_](std::optional<SyncPullHashListResponse> answer, int status) {
            // Batches enter the group inside this call, before the list request leaves it. With
            // three batches the count goes from 1 to 4 and then down, never touching zero in
            // between.
            onHashListResponse(answer, status);
            group->leave();
        });
    group_->wait();
    // Only a favourites run starts the favourite push loop, once its pulls have been applied.
    if (type_ == TypeOfSync::fav) FavouriteService::sharedInstance().process();
    FileService::process();
}

void SyncTask::onHashListResponse(const std::optional<SyncPullHashListResponse>& answer, int status) {
    if (status == 200 && answer) pullMissing(*answer);
}

void SyncTask::pullMissing(const SyncPullHashListResponse& answer) {
    if (answer.has_cipher()) ZeroManager::sharedInstance().checkServerCipher(cipherDictionary(answer.cipher()));
    if (answer.has_public_key()) {
        // Text that is not strict Base64, or decodes to nothing, leaves the stored key as it was.
        if (auto key = base64DecodeStrict(answer.public_key()); key && !key->empty())
            ClipUserDefaults::setObject("server_public_key", std::move(*key));
    }
    if (answer.hash_list_size() == 0) return;
    const auto local = DBKeeper::hashSetOfLocalAllHistory(type_ == TypeOfSync::fav);
    std::vector<std::string> missing;
    // Malformed hashes are dropped here, before they are sent back in a request.
    for (const auto& entry : answer.hash_list())
        if (isClipHash(entry.file_hash()) && !local.count(entry.file_hash())) missing.push_back(entry.file_hash());
    // With 250 missing hashes this sends batches of 100, 100 and 50, without waiting for one
    // before the next.
    for (std::size_t start = 0; start < missing.size(); start += kBatchSize) {
        // Checked per batch, so a logout or an emptied vault stops further ones; those already
        // sent are still waited for.
        if (!gateOpen()) break;
        SyncPullRequest batch;
        *batch.mutable_common() = service::IfaceManager::commonParams();
        for (std::size_t i = start; i < std::min(missing.size(), start + kBatchSize); ++i)
            batch.add_hash_list(missing[i]);
        group_->enter();
        service::IfaceManager::sharedInstance().request<SyncPullResponse>(
            batch, [this, group = group_](std::optional<SyncPullResponse> pulled, int status) {
                onPullResponse(pulled, status);
                group->leave();
            });
    }
}

void SyncTask::onPullResponse(const std::optional<SyncPullResponse>& answer, int status) {
    if (status != 200 || !answer) return;
    auto clips = std::make_shared<std::vector<ServiceClip>>();
    for (const auto& clip : answer->list())
        if (isClipHash(clip.file_hash())) clips->push_back(serviceClipFrom(clip));
    group_->enter();  // left by the last piece
    mergeFrom(std::move(clips), 0);
}

void SyncTask::mergeFrom(std::shared_ptr<const std::vector<ServiceClip>> clips, std::size_t from) {
    const std::size_t to = std::min(clips->size(), from + kMergePiece);
    DBKeeper::syncServerHistories(std::vector<ServiceClip>(clips->begin() + static_cast<std::ptrdiff_t>(from),
                                                           clips->begin() + static_cast<std::ptrdiff_t>(to)));
    if (to < clips->size()) {
        platform::MainQueue::shared().async([this, clips = std::move(clips), to]() mutable { mergeFrom(clips, to); });
        return;
    }
    platform::MainQueue::shared().async(
        [] { platform::NotificationCenter::defaultCenter().post(kDataChangedNotification); });
    FileService::process();
    group_->leave();
}

SyncManager& SyncManager::sharedInstance() {
    static SyncManager manager;
    return manager;
}

// An unknown type or an empty vault key holder is ignored silently; sync() itself makes neither
// check.
void SyncManager::syncWithType(const std::string& type) {
    const auto parsed = typeOfSyncFrom(type);
    if (!parsed || ZeroManager::sharedInstance().state() == ZeroStateNone) return;
    sync(*parsed);
}

void SyncManager::sync(TypeOfSync type) {
    std::lock_guard lock(lock_);
    // A second request for a running type is dropped, not queued, while different types may run
    // side by side.
    if (runningSet_.count(type)) return;
    // Inserted before the thread starts and under the same lock as the test, so two callers cannot
    // both start a run.
    runningSet_.insert(type);
    // The manager lives for the process; the run's thread ends with its run.
    std::thread([this, type] {
        SyncTask task(type);
        task.main();
        // Comes after main() has returned, so the type counts as syncing until its last callback
        // has left the group.
        finished(type);
    }).detach();
}

void SyncManager::finished(TypeOfSync type) {
    std::lock_guard lock(lock_);
    runningSet_.erase(type);
}

bool SyncManager::isSyncingWithType(const std::string& type) {
    const auto parsed = typeOfSyncFrom(type);
    if (!parsed) return false;
    std::lock_guard lock(lock_);
    return runningSet_.count(*parsed) > 0;
}

}  // namespace tessaly::sync
