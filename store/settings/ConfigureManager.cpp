/*
 * Holds the login state, the privacy keywords and the history limit in memory and writes changes
 * through to the keychain, the settings and the encrypted store. Log-in and log-out run whole
 * under loginChangeMutex_, while mutex_ is held only briefly around the fields. Where both are
 * needed, loginChangeMutex_ is taken first. Neither mutex is recursive: methods ending in Locked
 * expect mutex_ to be held already, and the others must be called without it. Keyword changes save
 * the list and rebuild the pattern in the same locked step, so the two agree for every reader.
 */
#include "store/settings/ConfigureManager.h"

#include "core/Notifications.h"
#include "core/Replaceable.h"
#include "platform/NotificationCenter.h"
#include "platform/Queues.h"
#include "store/kv/EncryptStore.h"
#include "store/settings/ClipUserDefaults.h"
#include "store/settings/Config.h"
#include "store/settings/LocalClipsWipe.h"
#include "store/settings/LoginTokenItem.h"
#include "store/settings/Utils.h"
#include "store/settings/VaultPort.h"

#include <spdlog/spdlog.h>

#include <cmath>
#include <limits>

namespace tessaly {
namespace {

constexpr const char* kUserIdKey = "loginUserId";
constexpr const char* kUserEmailKey = "loginUserEmail";
constexpr const char* kUserKeyWordsKey = "userKeyWords";
constexpr const char* kHistoryCountKeyPrefix = "max_history_count_";

Replaceable<ConfigureManager>& sharedSlot() {
    static Replaceable<ConfigureManager> slot([] { return std::make_unique<ConfigureManager>(); });
    return slot;
}

bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

// Only nullopt removes the setting; an empty string is stored as an empty string.
void storeOrRemove(const char* key, const std::optional<std::string>& value) {
    if (value)
        ClipUserDefaults::setString(key, *value);
    else
        ClipUserDefaults::removeObjectForKey(key);
}

// Reads leniently: a missing setting or one that is not an array gives an empty list, and entries
// that are not strings are skipped while the rest keep their order.
std::vector<std::string> storedKeyWords() {
    std::vector<std::string> words;
    const auto stored = ClipUserDefaults::objectForKey(kUserKeyWordsKey);
    if (!stored) return words;
    if (const auto* list = stored->get<platform::SettingArray>())
        for (const auto& entry : *list)
            if (const auto* word = entry.get<std::string>()) words.push_back(*word);
    return words;
}

// With a count of 3, indexes 0 to 2 pass and -1 and 3 do not; an empty list accepts none.
bool isIndexIn(std::int64_t index, std::size_t count) {
    return index >= 0 && static_cast<std::uint64_t>(index) < count;
}

}  // namespace

ConfigureManager& ConfigureManager::sharedInstance() { return sharedSlot().get(); }

void ConfigureManager::install(std::unique_ptr<ConfigureManager> manager) { sharedSlot().install(std::move(manager)); }

ConfigureManager::ConfigureManager() {
    std::lock_guard lock(mutex_);
    loginUserToken_ = LoginTokenItem::loadMovingLegacyToken();
    loginUserId_ = ClipUserDefaults::stringForKey(kUserIdKey);
    loginUserEmail_ = ClipUserDefaults::stringForKey(kUserEmailKey);
    keyWords_ = storedKeyWords();
    // Must come after keyWords_ is loaded, since the pattern is made from it.
    buildPatternLocked();
}

std::optional<std::string> ConfigureManager::loginUserToken() const {
    std::lock_guard lock(mutex_);
    return loginUserToken_;
}

std::optional<std::string> ConfigureManager::loginUserId() const {
    std::lock_guard lock(mutex_);
    return loginUserId_;
}

std::optional<std::string> ConfigureManager::loginUserEmail() const {
    std::lock_guard lock(mutex_);
    return loginUserEmail_;
}

bool ConfigureManager::isLogined() const {
    std::lock_guard lock(mutex_);
    // Only the token counts. A user can be logged in while the user id is still unset, and then
    // the history limit falls back to the default.
    return hasText(loginUserToken_);
}

void ConfigureManager::setLoginUserToken(const std::optional<std::string>& token) {
    // Held until logIn or logOut has finished, so a log-in on another thread cannot mix its token
    // with a wipe still under way. Nothing called from there may set or expire the token on the
    // same thread, as that would lock this mutex twice.
    std::lock_guard change(loginChangeMutex_);
    if (hasText(token))
        logIn(*token);
    else
        logOut();
}

void ConfigureManager::expireLoginToken(const std::optional<std::string>& token) {
    std::lock_guard change(loginChangeMutex_);
    if (!hasText(token)) return;
    {
        std::lock_guard lock(mutex_);
        // If a request sent with token A fails after a log-in with token B, the tokens differ and
        // B stays. loginChangeMutex_ keeps the token from being replaced between this check and
        // logOut.
        if (loginUserToken_ != token) return;
    }
    // mutex_ is released by now, because logOut locks it itself.
    logOut();
}

void ConfigureManager::setLoginUserId(const std::optional<std::string>& userId) {
    {
        std::lock_guard lock(mutex_);
        loginUserId_ = userId;
    }
    storeOrRemove(kUserIdKey, userId);
}

void ConfigureManager::setLoginUserEmail(const std::optional<std::string>& email) {
    {
        std::lock_guard lock(mutex_);
        loginUserEmail_ = email;
    }
    storeOrRemove(kUserEmailKey, email);
}

void ConfigureManager::logIn(const std::string& token) {
    {
        std::lock_guard lock(mutex_);
        // The field and the keychain are set before the notification goes out, so its listeners
        // already find the new token. The user id and email are not touched here; they have their
        // own setters.
        loginUserToken_ = token;
    }
    LoginTokenItem::store(token);
    spdlog::info("logged in");
    platform::NotificationCenter::defaultCenter().postOnMain(kUserLoginedNotification);
}

void ConfigureManager::logOut() {
    {
        std::lock_guard lock(mutex_);
        // Nobody is logged in: a stray log-out (a late 401 answer) must not wipe a local-only history.
        if (!hasText(loginUserToken_)) return;
        // Dropped before the slow steps, so other threads see the user as logged out while the
        // clips are still being deleted.
        loginUserToken_.reset();
    }
    LoginTokenItem::remove();
    VaultPort::cleanKeyInfo();  // its keychain account is named after the user id, still set here
    Config::sharedInstance().clearLastClipHash();
    userLogoutProcess();
    spdlog::info("logged out; local clips deleted");
    platform::MainQueue::shared().async([] {
        auto& center = platform::NotificationCenter::defaultCenter();
        center.post(kUserLogoutedNotification);
        center.post(kZeroChangedNotification);
    });
}

void ConfigureManager::userLogoutProcess() {
    {
        std::lock_guard lock(mutex_);
        loginUserId_.reset();
        loginUserEmail_.reset();
        loginUserToken_.reset();
    }
    // Runs without mutex_: the wipe may take long, and the getters would block for all that time.
    LocalClipsWipe::run();
    ClipUserDefaults::removeObjectForKey(kUserEmailKey);
    ClipUserDefaults::removeObjectForKey(kUserIdKey);
}

std::vector<std::string> ConfigureManager::sysKeyWords() {
    // The Chinese entries mean name, card, number, account and code. They enter the pattern in
    // this order, ahead of the user's words.
    return {"名", "卡", "号", "账", "码", "password", "account", "username"};
}

std::vector<std::string> ConfigureManager::customKeyWords() const {
    std::lock_guard lock(mutex_);
    return keyWords_;
}

bool ConfigureManager::addNewWord(const std::string& word) {
    std::lock_guard lock(mutex_);
    // The limit is tested before the empty word, so a full list answers false even for an empty
    // one. With 24 words one more is accepted, and the next call is refused. Duplicates are not
    // filtered out.
    if (keyWords_.size() >= kMaxCustomKeyWords) return false;
    if (word.empty()) return true;
    keyWords_.push_back(word);
    saveKeyWordsLocked();
    buildPatternLocked();
    return true;
}

// Replacing does not change the length, so it also works on a full list.
void ConfigureManager::setKeyWord(const std::string& word, std::int64_t index) {
    std::lock_guard lock(mutex_);
    if (word.empty() || !isIndexIn(index, keyWords_.size())) return;
    keyWords_[static_cast<std::size_t>(index)] = word;
    saveKeyWordsLocked();
    buildPatternLocked();
}

void ConfigureManager::removeKeyWordAtIndex(std::int64_t index) {
    std::lock_guard lock(mutex_);
    if (!isIndexIn(index, keyWords_.size())) return;
    // Later words move down by one: removing index 1 of three puts the third word at index 1, so
    // indexes a caller took earlier no longer fit.
    keyWords_.erase(keyWords_.begin() + index);
    saveKeyWordsLocked();
    buildPatternLocked();
}

void ConfigureManager::saveKeyWords() {
    std::lock_guard lock(mutex_);
    saveKeyWordsLocked();
}

void ConfigureManager::saveKeyWordsLocked() {
    // Writes the whole list each time. Because mutex_ is held, the settings receive the lists in
    // the order of the changes.
    ClipUserDefaults::setObject(kUserKeyWordsKey, platform::SettingArray(keyWords_.begin(), keyWords_.end()));
}

// The "analyseDefaultKeywords" setting is read only while the pattern is being built. After it
// changes, this must be called, or the old pattern stays until the next keyword change.
void ConfigureManager::buildPattern() {
    std::lock_guard lock(mutex_);
    buildPatternLocked();
}

void ConfigureManager::buildPatternLocked() {
    std::vector<std::string> words = Utils::isAnalyseDefaultKeywords() ? sysKeyWords() : std::vector<std::string>{};
    words.insert(words.end(), keyWords_.begin(), keyWords_.end());
    std::string pattern;
    // With the built-in words off and the user's words "pin" and "iban", the result is "pin|iban";
    // no separator is put at either end.
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) pattern += '|';
        pattern += words[i];
    }
    pattern_ = std::move(pattern);
}

std::string ConfigureManager::keyWordsRegPattern() const {
    std::lock_guard lock(mutex_);
    return pattern_;
}

std::vector<std::int32_t> ConfigureManager::historyCountList() {
    // Includes kDefaultHistoryCount, so the default is itself one of the choices.
    // setMaxHistoryCount does not check its argument against this list.
    return {5, 10, 35, 100, 200, 500, 1000, 2000, 5000, 10000};
}

std::int32_t ConfigureManager::maxHistoryCount() const {
    if (!isLogined()) return kDefaultHistoryCount;
    return storeHistoryCount();
}

std::optional<std::int32_t> ConfigureManager::knownMaxHistoryCount() const {
    // Only a logged-in user with a known id has a limit that could be unreadable. Logged out, or
    // without an id, the default is the real answer and is returned as such.
    if (isLogined() && historyCountKey() && !EncryptStore::sharedInstance().canRead()) return std::nullopt;
    return maxHistoryCount();
}

std::optional<std::string> ConfigureManager::historyCountKey() const {
    const auto userId = loginUserId();
    if (!userId) return std::nullopt;
    // User id "42" gives "max_history_count_42", so accounts used on the same machine keep
    // separate limits.
    return kHistoryCountKeyPrefix + *userId;
}

std::int32_t ConfigureManager::storeHistoryCount() const {
    const auto key = historyCountKey();
    if (!key) return kDefaultHistoryCount;
    const auto stored = EncryptStore::getObject(*key);
    if (!stored) return kDefaultHistoryCount;
    // Whole and real numbers meet in a double, which holds both 32-bit bounds exactly. A stored
    // 99.9 is cut to 99, 0.5 becomes 0 and so reads as 35, and 3000000000 is out of range and also
    // reads as 35.
    double count = 0;
    if (const auto* whole = stored->integer())
        count = static_cast<double>(*whole);
    else if (const auto* real = stored->real())
        count = std::trunc(*real);
    // 0, and anything no 32-bit limit can be, reads as no choice (NaN fails both comparisons).
    if (!(count >= std::numeric_limits<std::int32_t>::min() && count <= std::numeric_limits<std::int32_t>::max()) ||
        count == 0)
        return kDefaultHistoryCount;
    // The cast is defined only because the range was checked above; converting an out-of-range
    // double to an integer is undefined behaviour.
    return static_cast<std::int32_t>(count);
}

void ConfigureManager::setMaxHistoryCount(std::int32_t count) {
    if (!isLogined()) return;
    // Without a user id there is no key to store under, so the call changes nothing.
    if (const auto key = historyCountKey()) EncryptStore::setObject(PlistValue(count), *key);
}

}  // namespace tessaly
