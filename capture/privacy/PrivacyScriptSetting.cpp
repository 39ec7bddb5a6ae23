/*
 * Keeps the rule text as one string in the user settings.
 */
#include "capture/privacy/PrivacyScriptSetting.h"

#include "store/settings/ClipUserDefaults.h"

namespace tessaly {

namespace {
constexpr const char* kPrivacyScriptKey = "privacy_script";
}

std::optional<std::string> readPrivacyScript() { return ClipUserDefaults::stringForKey(kPrivacyScriptKey); }

void writePrivacyScript(const std::optional<std::string>& text) {
    // An empty string is stored like any other text; only nullopt removes the key.
    if (text)
        ClipUserDefaults::setString(kPrivacyScriptKey, *text);
    else
        ClipUserDefaults::removeObjectForKey(kPrivacyScriptKey);
}

}  // namespace tessaly
