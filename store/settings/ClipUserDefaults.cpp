/*
 * Gives typed access to one shared settings store. Reads, writes and removals pass through
 * objectForKey, setObject and removeObjectForKey, which in turn reach the store through
 * standardUserDefaults. Typed getters inspect the kind of the value found, and typed setters wrap
 * their argument in a SettingValue first. Nothing is cached here, so each read asks the store
 * again.
 */
#include "store/settings/ClipUserDefaults.h"

namespace tessaly {
namespace {

// Reads without converting: a null pointer from get means the value is of another kind, so a
// stored integer asked for as a string gives nullopt, just as an absent key does.
template <class T>
std::optional<T> typed(std::string_view key) {
    const auto value = ClipUserDefaults::objectForKey(key);
    if (!value) return std::nullopt;
    if (const T* stored = value->get<T>()) return *stored;
    return std::nullopt;
}

}  // namespace

platform::SettingsStore& ClipUserDefaults::standardUserDefaults() { return platform::SettingsStore::shared(); }

std::optional<platform::SettingValue> ClipUserDefaults::objectForKey(std::string_view key) {
    return standardUserDefaults().value(key);
}

void ClipUserDefaults::setObject(std::string_view key, platform::SettingValue value) {
    standardUserDefaults().setValue(key, std::move(value));
}

void ClipUserDefaults::removeObjectForKey(std::string_view key) { standardUserDefaults().removeValue(key); }

std::optional<bool> ClipUserDefaults::boolForKey(std::string_view key) { return typed<bool>(key); }
std::optional<std::int64_t> ClipUserDefaults::integerForKey(std::string_view key) { return typed<std::int64_t>(key); }
std::optional<std::string> ClipUserDefaults::stringForKey(std::string_view key) { return typed<std::string>(key); }

std::optional<double> ClipUserDefaults::doubleForKey(std::string_view key) {
    const auto value = objectForKey(key);
    if (!value) return std::nullopt;
    if (const double* stored = value->get<double>()) return *stored;
    // A whole number may be held as an integer, so a stored 3 still reads as 3.0. Going through
    // typed<double> would answer nullopt for it.
    if (const std::int64_t* whole = value->get<std::int64_t>()) return static_cast<double>(*whole);
    return std::nullopt;
}

void ClipUserDefaults::setBool(std::string_view key, bool value) { setObject(key, platform::SettingValue(value)); }
void ClipUserDefaults::setInteger(std::string_view key, std::int64_t value) {
    setObject(key, platform::SettingValue(value));
}
void ClipUserDefaults::setDouble(std::string_view key, double value) { setObject(key, platform::SettingValue(value)); }
void ClipUserDefaults::setString(std::string_view key, std::string value) {
    setObject(key, platform::SettingValue(std::move(value)));
}

}  // namespace tessaly
