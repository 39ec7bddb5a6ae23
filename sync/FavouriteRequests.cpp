#include "sync/FavouriteRequests.h"

#include "core/ClipText.h"
#include "core/Hash.h"
#include "core/Notifications.h"
#include "platform/NotificationCenter.h"
#include "service/ServiceSettings.h"
#include "store/history/DBKeeper.h"
#include "store/history/HistoryLimits.h"
#include "store/settings/ConfigureManager.h"
#include "vault/ZeroManager.h"

#include <spdlog/spdlog.h>

namespace tessaly::sync {
namespace {

using service::historyIdOf;
using service::integerOf;
using service::PushOutcome;
using service::PushRefusal;

// Queued even when the caller is on the main thread, so a callback does not run inside
// setFavourite itself, and refusals arrive the same way as answers.
void deliver(SetFavouriteRequestManager::Callback callback, PushOutcome outcome) {
    platform::MainQueue::shared().async([callback = std::move(callback), outcome = std::move(outcome)] {
        if (callback) callback(outcome);
    });
}

void refuse(SetFavouriteRequestManager::Callback callback, PushRefusal reason) {
    PushOutcome outcome;
    outcome.refusal = reason;
    deliver(std::move(callback), std::move(outcome));
}

// Negating the smallest int64 would overflow, so the subtraction is done unsigned: -5 gives 5, the
// smallest value gives 2^63.
std::uint64_t magnitude(std::int64_t value) {
    return value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

// Escapes what may not stand in a URL; "%" stays, the query values are form-encoded already.
std::string escapedOnce(const std::string& url) {
    static constexpr const char* kDigits = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : url) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High half first, then the low one: a space is 32, 32 >> 4 is 2 and 32 & 15 is 0,
            // giving "%20".
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        }
    }
    return out;
}

}  // namespace

SetFavouriteRequestManager& SetFavouriteRequestManager::sharedInstance() {
    static std::shared_ptr<SetFavouriteRequestManager> manager = std::make_shared<SetFavouriteRequestManager>();
    return *manager;
}

SetFavouriteRequestManager::SetFavouriteRequestManager() : client_("set favourite"), queue_("set favourite") {}

SetFavouriteRequestManager::~SetFavouriteRequestManager() { client_.stop(); }

bool SetFavouriteRequestManager::isContinueRequest() const {
    return ZeroManager::sharedInstance().state() != ZeroStateNone && ConfigureManager::sharedInstance().isLogined();
}

std::string SetFavouriteRequestManager::methodURL() const { return baseURL() + "/set_favourite/"; }

std::string SetFavouriteRequestManager::combinURL() const {
    // The token is encoded first, and escapedOnce lets "%" pass, so a "+" in it arrives as "%2B"
    // and not as "%252B".
    return escapedOnce(RequestManager::combinURL() + "&user_token=" + urlencode(user_token().value_or("")));
}

// Without a record there is nothing to send, so this general entry answers as not sent; changes go
// through setFavourite.
void SetFavouriteRequestManager::request(Completion completion) {
    platform::MainQueue::shared().async([completion = std::move(completion)] {
        if (completion) completion(std::nullopt, service::kNotSentStatus, std::nullopt);
    });
}

void SetFavouriteRequestManager::setFavourite(const HistoryModel& record, Callback callback) {
    const auto settings = service::ServiceConfig::current();
    if (!settings || !isContinueRequest()) return refuse(std::move(callback), PushRefusal::Gate);
    const auto& hash = record.file_hash();
    if (!hash || !isClipHash(*hash)) return refuse(std::move(callback), PushRefusal::BadRecord);
    {
        // An early look that keeps a clip already under way from reaching the size check and its
        // change-count reset. The lock is released afterwards, so the emplace below is the test
        // that decides.
        std::lock_guard lock(mutex_);
        if (favouriteTask_.count(*hash)) return refuse(std::move(callback), PushRefusal::InFlight);
    }
    // A missing size counts as 0 and passes, as does a size exactly at the limit.
    if (record.file_size().value_or(0) > static_cast<double>(HistoryLimits::maxFileSize())) {
        record.copy().return_to_zero_change_count();
        return refuse(std::move(callback), PushRefusal::TooLarge);
    }
    {
        std::lock_guard lock(mutex_);
        // emplace fails when another thread entered the same hash since the first look.
        if (!favouriteTask_.emplace(*hash, record.copy()).second)
            return refuse(std::move(callback), PushRefusal::InFlight);
    }
    const auto object = service::outgoingRecordObject(record);
    // The hash is already entered at this point; leaving it there would make later changes of this
    // clip be refused as in flight.
    if (!object) {
        std::lock_guard lock(mutex_);
        favouriteTask_.erase(*hash);
        return refuse(std::move(callback), PushRefusal::NotEncryptable);
    }
    service::HttpRequest http;
    http.method = "POST";
    http.url = combinURL();
    http.body = toBytes(nlohmann::json{{"history", *object}}.dump());
    http.caFile = settings->caFile;
    http.connectTimeout = settings->connectTimeout;
    http.idleTimeout = settings->idleTimeout;
    // The closure carries its own copy, so the answer is applied to the record as it was sent.
    client_.start(
        std::move(http), queue_,
        [this, record = record.copy(), callback = std::move(callback)](service::HttpResponse response) mutable {
            onAnswer(record, std::move(response), std::move(callback));
        });
}

void SetFavouriteRequestManager::onAnswer(const HistoryModel& sent, service::HttpResponse response, Callback callback) {
    spdlog::info("POST /set_favourite/ answered {}", response.status);
    // Dereferenced without a test, because setFavourite lets no record without a hash through.
    const std::string hash = *sent.file_hash();
    {
        std::lock_guard lock(mutex_);
        // Released for failed answers too, and before the callback is queued, so the callback can
        // start the next change of the same clip.
        favouriteTask_.erase(hash);
    }
    PushOutcome outcome;
    outcome.kind = PushOutcome::Kind::Failed;
    outcome.status = response.status;
    outcome.error = response.error;
    // After a transfer error the body is not read. Then, as with a body that is no JSON object,
    // the kind stays Failed and neither branch below runs.
    auto object = response.error ? std::nullopt : service::jsonObjectOf(response.body);
    if (object) {
        outcome.kind = PushOutcome::Kind::Answered;
        outcome.code = integerOf(*object, "code").value_or(0);
        outcome.answer = object;
    }
    // Tests the field and not outcome.code, where a missing code was stored as 0: an answer
    // without a code is not taken for a success.
    if (object && integerOf(*object, "code") == std::int64_t{0}) {
        const auto it = object->find("history");
        // A success without a "history" object is treated as an empty copy, so the fields read
        // from it leave the row as it is.
        const nlohmann::json copy = it != object->end() && it->is_object() ? *it : nlohmann::json::object();
        HistoryModel row = sent.copy();
        // A clip deleted locally while the request ran is not written back. For one that still
        // exists the row is fetched again, since it may have changed since sending.
        if (row.isExist()) {
            row.fetch();
            if (auto v = historyIdOf(copy)) row.set_history_id(std::move(v));
            if (auto v = integerOf(copy, "file_ready")) row.set_file_ready(v);
            if (auto v = integerOf(copy, "file_id")) row.set_file_id(v);
            // The service's value wins also on equal times.
            if (const auto favourite = integerOf(copy, "favourite");
                favourite && magnitude(*favourite) >= magnitude(row.favourite().value_or(0))) {
                // The sign marks removal and the magnitude is compared: with 100 stored, an answer
                // of -120 sets the favourite to 0 and deletes the entry in the favourite category.
                // An answer of 90 or -90 is ignored as smaller.
                if (*favourite < 0) {
                    row.set_favourite(0);
                    DBKeeper::deleteClipItem(hash, kCategoryFavourite);
                } else {
                    row.set_favourite(favourite);
                }
            }
            DBKeeper::setFavourite(row.favourite().value_or(0), hash);
            // A row of the favourite category is not saved, as its entry may just have been
            // deleted above and saving could bring it back.
            if (row.category() != std::optional<std::string>(kCategoryFavourite)) row.save();
            platform::NotificationCenter::defaultCenter().postOnMain(kDataChangedNotification);
        }
        // Built from the answer alone, so the caller gets the service's values and not the merged
        // row.
        HistoryModel serviceCopy = HistoryModel::fromDictionary(copy);
        if (auto id = historyIdOf(copy)) serviceCopy.set_history_id(std::move(id));
        outcome.copy = std::move(serviceCopy);
    } else if (object && integerOf(*object, "code") == std::int64_t{-4}) {
        // The local clip is deleted, yet the kind stays Answered and no copy is set, so a caller
        // has to look at the code to notice.
        DBKeeper::deleteClipItem(hash);
        platform::NotificationCenter::defaultCenter().postOnMain(kDataChangedNotification);
    }
    deliver(std::move(callback), std::move(outcome));
}

std::string ClearHistoryRequestManager::methodURL() const { return baseURL() + "/clear_history/"; }

std::string ClearHistoryRequestManager::combinURL() const {
    return RequestManager::combinURL() + "&user_token=" + urlencode(user_token().value_or(""));
}

std::optional<nlohmann::json> ClearHistoryRequestManager::parse(const Bytes& answer) {
    auto object = service::jsonObjectOf(answer);
    if (!object) return std::nullopt;
    const auto cipher = object->find("cipher");
    // Done before the code is tested, so the vault also gets the cipher of a refused request; a
    // missing or malformed one is handed over as an empty object.
    ZeroManager::sharedInstance().checkServerCipher(
        cipher != object->end() && cipher->is_object() ? *cipher : nlohmann::json::object());
    // An answer without a code fails this test as well, since an empty optional does not equal 0.
    if (integerOf(*object, "code") != std::int64_t{0}) return std::nullopt;
    return object;
}

}  // namespace tessaly::sync
