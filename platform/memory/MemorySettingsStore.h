#pragma once

#include "platform/Settings.h"

#include <mutex>

namespace tessaly::platform {

// Settings kept in a map under a lock; subclasses persist the whole map after each change.
class MemorySettingsStore : public SettingsStore {
public:
    explicit MemorySettingsStore(SettingDictionary initial = {}) : values_(std::move(initial)) {}

    std::optional<SettingValue> value(std::string_view key) const override;
    void setValue(std::string_view key, SettingValue value) override;
    void removeValue(std::string_view key) override;
    std::vector<std::string> keys() const override;

protected:
    // Called with the lock held after every change.
    virtual void persist(const SettingDictionary&) {}

private:
    mutable std::mutex mutex_;
    SettingDictionary values_;
};

}  // namespace tessaly::platform
