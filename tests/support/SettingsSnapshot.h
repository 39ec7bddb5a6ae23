#pragma once

// The process's settings as a test found them, put back when the test ends: every test of a
// program shares the settings store, so a setting one test changes never reaches the next.
#include "platform/Settings.h"

#include <map>
#include <string>

namespace tessaly::test {

class SettingsSnapshot {
public:
    SettingsSnapshot() {
        auto& store = platform::SettingsStore::shared();
        for (const auto& key : store.keys())
            if (auto value = store.value(key)) kept_.emplace(key, *value);
    }
    ~SettingsSnapshot() { restore(); }
    SettingsSnapshot(const SettingsSnapshot&) = delete;
    SettingsSnapshot& operator=(const SettingsSnapshot&) = delete;

    // The settings as they were taken: keys added since are removed, changed ones set back.
    void restore() {
        auto& store = platform::SettingsStore::shared();
        for (const auto& key : store.keys())
            if (!kept_.contains(key)) store.removeValue(key);
        for (const auto& [key, value] : kept_)
            if (store.value(key) != value) store.setValue(key, value);
    }

private:
    std::map<std::string, platform::SettingValue> kept_;
};

}  // namespace tessaly::test
