#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

// Login state of the service account, the privacy keywords with their pattern, and the limits.
//
// Setting a token logs in (the token goes to the keychain, never to the settings; USER_LOGINED is
// posted on the main queue). Clearing it while logged in logs out: the token is dropped, the
// vault key information of the user wiped (through the vault port, while the user id is still set), the
// last captured clip forgotten, every local clip and its files deleted and the login settings
// removed; then USER_LOGOUTED and ZERO_CHANGED are posted, in that order, in one block on the
// main queue. Clearing it while logged out changes nothing.
//
// Every field is read and replaced whole under a lock, so any thread may read the login fields,
// the pattern and the limits while another changes them.
class ConfigureManager {
public:
    static constexpr std::size_t kMaxCustomKeyWords = 25;
    static constexpr std::int32_t kDefaultHistoryCount = 35;
    static constexpr std::int64_t kMaxFileSize = 15728640;

    static ConfigureManager& sharedInstance();
    // Replaces the process's instance (tests). The earlier one stays alive until exit.
    static void install(std::unique_ptr<ConfigureManager> manager);

    // Reads the login state from the keychain and the settings, and the user's keywords.
    ConfigureManager();
    ConfigureManager(const ConfigureManager&) = delete;
    ConfigureManager& operator=(const ConfigureManager&) = delete;

    std::optional<std::string> loginUserToken() const;
    // A token logs in; nullopt or an empty token logs out.
    void setLoginUserToken(const std::optional<std::string>& token);
    // Logs out as setLoginUserToken(nullopt) does, but only while `token` is still the current
    // login token: an answer to a request made under an earlier login never ends a newer one.
    void expireLoginToken(const std::optional<std::string>& token);
    std::optional<std::string> loginUserId() const;
    void setLoginUserId(const std::optional<std::string>& userId);  // also "loginUserId" in the settings
    std::optional<std::string> loginUserEmail() const;
    void setLoginUserEmail(const std::optional<std::string>& email);  // also "loginUserEmail"
    bool isLogined() const;

    // The local wipe of a log-out: clears the login fields, deletes every clip in every category
    // with its files, and removes the login settings. Run by setLoginUserToken only.
    void userLogoutProcess();

    static std::vector<std::string> sysKeyWords();
    std::vector<std::string> customKeyWords() const;
    // False, changing nothing, when the list already holds kMaxCustomKeyWords; an empty word
    // answers true and changes nothing.
    bool addNewWord(const std::string& word);
    // Ignored for an empty text or an index outside the list.
    void setKeyWord(const std::string& word, std::int64_t index);
    void removeKeyWordAtIndex(std::int64_t index);
    void saveKeyWords();  // "userKeyWords"
    // The keywords joined by "|" as typed: the built-in ones when "analyseDefaultKeywords" is on,
    // then the user's; "" when there are none.
    void buildPattern();
    std::string keyWordsRegPattern() const;

    static std::vector<std::int32_t> historyCountList();
    // 35 when logged out, else storeHistoryCount.
    std::int32_t maxHistoryCount() const;
    // Like maxHistoryCount, but nullopt while the user's stored limit cannot be read (the
    // key/value store is without its key or its database): what trims the history must not
    // take the default for the user's choice then.
    std::optional<std::int32_t> knownMaxHistoryCount() const;
    // Kept per user in the encrypted key/value store; nothing is stored while logged out.
    void setMaxHistoryCount(std::int32_t count);
    // The logged-in user's stored limit; 35 when none (or 0) is stored.
    std::int32_t storeHistoryCount() const;
    std::int64_t maxFileSize() const { return kMaxFileSize; }

private:
    void logIn(const std::string& token);
    void logOut();
    void saveKeyWordsLocked();
    void buildPatternLocked();
    std::optional<std::string> historyCountKey() const;

    std::mutex loginChangeMutex_;  // one log-in or log-out at a time
    mutable std::mutex mutex_;     // guards the fields below
    std::optional<std::string> loginUserId_;
    std::optional<std::string> loginUserToken_;
    std::optional<std::string> loginUserEmail_;
    std::vector<std::string> keyWords_;
    std::string pattern_;
};

}  // namespace tessaly
