#pragma once

#include "platform/Settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

// The single door to the settings store: every settings access of the clip store goes through
// here, so the store can be replaced in one place.
class ClipUserDefaults {
public:
    static platform::SettingsStore& standardUserDefaults();

    static std::optional<platform::SettingValue> objectForKey(std::string_view key);
    static void setObject(std::string_view key, platform::SettingValue value);
    static void removeObjectForKey(std::string_view key);

    // Typed reads answer nullopt when the key is absent or holds another kind of value.
    static std::optional<bool> boolForKey(std::string_view key);
    static std::optional<std::int64_t> integerForKey(std::string_view key);
    static std::optional<double> doubleForKey(std::string_view key);
    static std::optional<std::string> stringForKey(std::string_view key);

    static void setBool(std::string_view key, bool value);
    static void setInteger(std::string_view key, std::int64_t value);
    static void setDouble(std::string_view key, double value);
    static void setString(std::string_view key, std::string value);
};

}  // namespace tessaly
