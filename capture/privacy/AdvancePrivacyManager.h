#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

class RuleState;

// The scripted privacy rule: a Lua program whose global `main(type, extension, content)`
// answers, for every new copy, -1 (drop it), 1 (store it as private) or anything else
// (store it normally).
//
// The rule text is the user's (setting "privacy_script") or else the built-in default. A
// text is tried in a fresh Lua state before it is accepted; the accepted text is run in
// the rule state, which lives as long as the manager and is guarded by one lock.
class AdvancePrivacyManager {
public:
    static AdvancePrivacyManager& sharedInstance();

    AdvancePrivacyManager();  // loads the rule
    ~AdvancePrivacyManager();
    AdvancePrivacyManager(const AdvancePrivacyManager&) = delete;
    AdvancePrivacyManager& operator=(const AdvancePrivacyManager&) = delete;

    // The verdict of the rule on one copy: "text" / "" / the text, "file" / the extension or
    // "unknow" / the full path, "image" / "data" / "image data". A missing argument is passed
    // as nil. Errors, a rule over its time budget and answers that are not numbers give 0.
    std::int32_t saveOptionFrom(std::optional<std::string_view> type, std::optional<std::string_view> extension,
                                std::optional<std::string_view> content);

    // nullopt when the text is acceptable, otherwise the error text.
    std::optional<std::string> testScript(std::optional<std::string_view> text) const;

    // The user's text when one is stored, else the default; nullopt when neither exists.
    std::optional<std::string> scriptContent() const;
    // Stores the user's text (nullopt removes it, bringing back the default), then reloads.
    void setScriptContent(const std::optional<std::string>& text);
    // The built-in rule; nullopt when it cannot be read.
    std::optional<std::string> defaultScript() const;
    // Runs the effective text in the rule state, or the default when the text fails its trial.
    void loadScript();
    std::string luaVersion() const;  // "502"

private:
    friend struct AdvancePrivacyManagerProbe;

    mutable std::mutex ruleLock_;
    std::unique_ptr<RuleState> state_;
};

}  // namespace tessaly
