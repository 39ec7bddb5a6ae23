#pragma once

#include "core/Bytes.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessaly::platform {

struct SettingValue;
using SettingArray = std::vector<SettingValue>;
using SettingDictionary = std::map<std::string, SettingValue>;

// One typed settings value. The kinds are kept apart: a stored int64 never reads back as a
// double, a string never as data.
struct SettingValue {
    using Storage = std::variant<bool, std::int64_t, double, std::string, Bytes, SettingArray, SettingDictionary>;
    Storage value;

    SettingValue() : value(false) {}
    SettingValue(bool v) : value(v) {}
    SettingValue(int v) : value(std::int64_t{v}) {}
    SettingValue(std::int64_t v) : value(v) {}
    SettingValue(double v) : value(v) {}
    SettingValue(const char* v) : value(std::string(v)) {}
    SettingValue(std::string v) : value(std::move(v)) {}
    SettingValue(Bytes v) : value(std::move(v)) {}
    SettingValue(SettingArray v) : value(std::move(v)) {}
    SettingValue(SettingDictionary v) : value(std::move(v)) {}

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(value);
    }
    template <class T>
    const T* get() const {
        return std::get_if<T>(&value);
    }
    bool operator==(const SettingValue&) const = default;
};

// The settings store (the application's preferences). Thread-safe; every write is persisted
// before it returns.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    virtual std::optional<SettingValue> value(std::string_view key) const = 0;
    virtual void setValue(std::string_view key, SettingValue value) = 0;
    virtual void removeValue(std::string_view key) = 0;
    virtual std::vector<std::string> keys() const = 0;

    // The process's store: the settings file unless a test installed another one.
    static SettingsStore& shared();
    static void install(std::unique_ptr<SettingsStore> store);
};

// $XDG_CONFIG_HOME/Tessaly/settings.json (default ~/.config/Tessaly/settings.json).
std::filesystem::path defaultSettingsFile();
std::filesystem::path configFolder();  // $XDG_CONFIG_HOME/Tessaly

std::unique_ptr<SettingsStore> makeFileSettingsStore(std::filesystem::path file);
std::unique_ptr<SettingsStore> makeMemorySettingsStore();

}  // namespace tessaly::platform
