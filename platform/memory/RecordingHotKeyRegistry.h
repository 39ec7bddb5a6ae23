#pragma once

#include "platform/desktop/HotKeyRegistry.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tessaly::platform {

// The test stand-in: keeps the registrations, answers false for combinations marked taken, and
// press() plays a hot-key press. Single-threaded, like the GUI thread it stands for.
class RecordingHotKeyRegistry : public HotKeyRegistry {
public:
    struct Registration {
        KeyCombination combination;
        Action action;
    };

    bool registerHotKey(const KeyCombination& combination, Action action) override {
        calls.push_back("register " + describe(combination));
        if (std::find(taken.begin(), taken.end(), combination) != taken.end()) return false;
        if (auto* found = find(combination)) {
            found->action = std::move(action);
        } else {
            registrations.push_back({combination, std::move(action)});
        }
        return true;
    }

    void unregisterHotKey(const KeyCombination& combination) override {
        calls.push_back("unregister " + describe(combination));
        std::erase_if(registrations, [&](const Registration& r) { return r.combination == combination; });
    }

    void suspend() override { ++suspended; }
    void resume() override { --suspended; }

    // Runs the action of the equal combination; false when none is registered or while suspended.
    bool press(const KeyCombination& combination) {
        auto* found = find(combination);
        if (!found || suspended > 0) return false;
        Action action = found->action;
        if (action) action();
        return true;
    }

    bool isRegistered(const KeyCombination& combination) { return find(combination) != nullptr; }

    static std::string describe(const KeyCombination& c) {
        return std::to_string(c.keyCode) + "/" + std::to_string(c.modifierFlags);
    }

    std::vector<Registration> registrations;
    std::vector<KeyCombination> taken;  // combinations "another program" holds
    std::vector<std::string> calls;     // "register 9/1572864", "unregister 9/1572864", in order
    int suspended = 0;

private:
    Registration* find(const KeyCombination& combination) {
        for (auto& r : registrations)
            if (r.combination == combination) return &r;
        return nullptr;
    }
};

}  // namespace tessaly::platform
