#include "capture/privacy/PrivacyScriptSetting.h"

#include "platform/Settings.h"

namespace tessaly {

namespace {
constexpr const char* kPrivacyScriptKey = "privacy_script";
}

std::optional<std::string> readPrivacyScript()
{
    const auto value = platform::SettingsStore::shared().value(kPrivacyScriptKey);
    if (!value) return std::nullopt;
    if (const auto* text = value->get<std::string>()) return *text;
    return std::nullopt;
}

void writePrivacyScript(const std::optional<std::string>& text)
{
    auto& store = platform::SettingsStore::shared();
    if (text)
        store.setValue(kPrivacyScriptKey, *text);
    else
        store.removeValue(kPrivacyScriptKey);
}

}  // namespace tessaly
