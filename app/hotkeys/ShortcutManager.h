#pragma once

#include "platform/KeyCombination.h"

#include <functional>
#include <optional>
#include <string>

namespace tessaly {
namespace platform {
class HotKeyRegistry;
class MainQueue;
class SettingsStore;
}  // namespace platform

// The two global hot keys, "main" (pops the status menu up at the mouse) and "search" (opens the
// search panel): their stored combinations, defaults and off state, and their registrations.
// Every call on the GUI thread.
class ShortcutManager {
public:
    struct Actions {
        std::function<void()> showMenu;         // run from the main queue, after the key handler returned
        std::function<void()> showSearchPanel;  // run inside the key handler
    };

    static constexpr const char* kMainName = "main";
    static constexpr const char* kSearchName = "search";

    // Registers nothing until start().
    ShortcutManager(platform::SettingsStore& settings, platform::HotKeyRegistry& registry,
                    platform::MainQueue& mainQueue, Actions actions);

    // Once: moves the hot key of older versions to "shortcut_main", then registers every stored
    // or default combination. Later calls do nothing.
    void start();

    // Made on first use with the standard user defaults, the process's registry and main queue;
    // its actions are those given to installActions(), looked up at each press.
    static ShortcutManager& sharedInstance();
    static void installActions(Actions actions);

    // The combination the name answers to now: the stored one, else the default (none for a
    // switched-off name, and for names other than "main" and "search" that stored nothing).
    std::optional<platform::KeyCombination> shortcutForName(const std::string& name) const;
    std::optional<platform::KeyCombination> shortcutForNameWithName(const std::string& name) const {
        return shortcutForName(name);
    }
    // The default of a name: Ctrl+Alt+V for "main", Ctrl+Alt+/ for "search", none for others.
    static std::optional<platform::KeyCombination> defaultShortcutForName(const std::string& name);

    // registerHotKey, then saveShortcut.
    void setShortcutWithShortcut(const platform::KeyCombination& combination, const std::string& name);
    // Unregisters the name's hot key and stores the off record.
    void offShortcut(const std::string& name);
    void offShortcutWithName(const std::string& name) { offShortcut(name); }

    // Replaces the name's registration (the registry's answer is not reported); other names
    // register nothing.
    void registerHotKey(const platform::KeyCombination& combination, const std::string& name);
    void saveShortcut(const platform::KeyCombination& combination, const std::string& name);

    // The action of "search".
    void showSearchPanel();

    // The registry the recorders suspend while they record.
    platform::HotKeyRegistry& registry() const { return registry_; }

private:
    void moveLegacyShortcut();
    void registerStoredShortcuts();
    std::function<void()> actionForName(const std::string& name);

    platform::SettingsStore& settings_;
    platform::HotKeyRegistry& registry_;
    platform::MainQueue& mainQueue_;
    Actions actions_;
    bool started_ = false;
};

}  // namespace tessaly
