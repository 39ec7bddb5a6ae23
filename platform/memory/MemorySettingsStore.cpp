/*
 * Keeps settings in a mutex-guarded map, hands out copies, and passes the whole map to persist()
 * when it changes.
 */
#include "platform/memory/MemorySettingsStore.h"

namespace tessaly::platform {

std::optional<SettingValue> MemorySettingsStore::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(std::string(key));
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

void MemorySettingsStore::setValue(std::string_view key, SettingValue value) {
    std::lock_guard lock(mutex_);
    values_.insert_or_assign(std::string(key), std::move(value));
    // The mutex is not recursive, so a persist() override must not call back into this object's
    // methods. It runs even when the new value equals the old one.
    persist(values_);
}

void MemorySettingsStore::removeValue(std::string_view key) {
    std::lock_guard lock(mutex_);
    // Removing an absent key changes nothing, so nothing is persisted.
    if (values_.erase(std::string(key)) > 0) persist(values_);
}

std::vector<std::string> MemorySettingsStore::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> keys;
    keys.reserve(values_.size());
    for (const auto& [key, value] : values_) keys.push_back(key);
    return keys;
}

std::unique_ptr<SettingsStore> makeMemorySettingsStore() { return std::make_unique<MemorySettingsStore>(); }

}  // namespace tessaly::platform
