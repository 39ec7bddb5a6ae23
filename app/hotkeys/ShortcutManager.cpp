/*
 * Keeps the global hot keys for two names, the menu and the search panel, in step with the
 * settings. A combination comes from the stored value or a built-in default, and is registered
 * with an action chosen by name. Starting moves an older pair of settings into the present form
 * and then registers both names. Changes go through the same lookup to find the combination to
 * release, so the registry has to be updated before the settings are overwritten.
 */
#include "app/hotkeys/ShortcutManager.h"

#include "app/hotkeys/Shortcut.h"
#include "core/Slot.h"
#include "platform/Queues.h"
#include "platform/Settings.h"
#include "platform/desktop/HotKeyRegistry.h"
#include "store/settings/ClipUserDefaults.h"

namespace tessaly {

namespace {

constexpr const char* kLegacyKeyCode = "keyCode";
constexpr const char* kLegacyModifierFlags = "modifierFlags";
constexpr std::uint64_t kDefaultModifiers = platform::modifier::kCommand | platform::modifier::kOption;
constexpr std::int64_t kDefaultMainKey = 9;     // V
constexpr std::int64_t kDefaultSearchKey = 44;  // slash

std::string settingsKey(const std::string& name) { return "shortcut_" + name; }

// Empty until start-up installs the actions: a press then does nothing.
Slot<ShortcutManager::Actions>& installedActions() {
    static Slot<ShortcutManager::Actions> actions;
    return actions;
}

// Looks the action up at each press rather than when the manager is made, so the shared manager
// may be built before installActions runs, and a later install takes effect without registering
// again.
std::function<void()> installedAction(std::function<void()> ShortcutManager::Actions::*which) {
    return [which] {
        const auto actions = installedActions().get();
        if (!actions) return;
        const std::function<void()>& action = (*actions).*which;
        if (action) action();
    };
}

}  // namespace

ShortcutManager::ShortcutManager(platform::SettingsStore& settings, platform::HotKeyRegistry& registry,
                                 platform::MainQueue& mainQueue, Actions actions)
    : settings_(settings), registry_(registry), mainQueue_(mainQueue), actions_(std::move(actions)) {}

void ShortcutManager::start() {
    // A second call does nothing, so the hot keys aren't registered twice.
    if (started_) return;
    started_ = true;
    // Must come before registration, which would otherwise read the main hot key without the moved
    // value.
    moveLegacyShortcut();
    registerStoredShortcuts();
}

ShortcutManager& ShortcutManager::sharedInstance() {
    static ShortcutManager manager(
        ClipUserDefaults::standardUserDefaults(), platform::HotKeyRegistry::shared(), platform::MainQueue::shared(),
        Actions{installedAction(&Actions::showMenu), installedAction(&Actions::showSearchPanel)});
    return manager;
}

void ShortcutManager::installActions(Actions actions) { installedActions().install(std::move(actions)); }

std::optional<platform::KeyCombination> ShortcutManager::defaultShortcutForName(const std::string& name) {
    if (name == kMainName) return platform::KeyCombination{kDefaultMainKey, kDefaultModifiers};
    if (name == kSearchName) return platform::KeyCombination{kDefaultSearchKey, kDefaultModifiers};
    return std::nullopt;
}

// A missing value, one of another type or one that can't be decoded gives the default; a decoded
// negative key code gives none. So a stored keyCode of -8192 switches the main key off, while no
// value at all yields key 9 with Command and Option.
std::optional<platform::KeyCombination> ShortcutManager::shortcutForName(const std::string& name) const {
    if (const auto stored = settings_.value(settingsKey(name))) {
        if (const Bytes* bytes = stored->get<Bytes>()) {
            if (const auto shortcut = decodeShortcut(*bytes)) {
                if (shortcut->keyCode < 0) return std::nullopt;
                return platform::KeyCombination{shortcut->keyCode, shortcut->modifier};
            }
        }
    }
    return defaultShortcutForName(name);
}

void ShortcutManager::setShortcutWithShortcut(const platform::KeyCombination& combination, const std::string& name) {
    // Registers first, since registerHotKey finds the old combination through the stored value;
    // saving first would make it release the new one and leave the old one active.
    registerHotKey(combination, name);
    saveShortcut(combination, name);
}

void ShortcutManager::offShortcut(const std::string& name) {
    // Read before the off value is stored, as afterwards the lookup gives none and nothing would
    // be unregistered.
    if (const auto current = shortcutForName(name)) registry_.unregisterHotKey(*current);
    settings_.setValue(settingsKey(name), encodeShortcut(Shortcut::off()));
}

void ShortcutManager::registerHotKey(const platform::KeyCombination& combination, const std::string& name) {
    if (const auto current = shortcutForName(name)) registry_.unregisterHotKey(*current);
    if (auto action = actionForName(name)) registry_.registerHotKey(combination, std::move(action));
}

void ShortcutManager::saveShortcut(const platform::KeyCombination& combination, const std::string& name) {
    settings_.setValue(settingsKey(name), encodeShortcut(Shortcut{combination.modifierFlags, combination.keyCode}));
}

void ShortcutManager::showSearchPanel() {
    if (actions_.showSearchPanel) actions_.showSearchPanel();
}

void ShortcutManager::moveLegacyShortcut() {
    const auto keyCode = settings_.value(kLegacyKeyCode);
    const auto modifierFlags = settings_.value(kLegacyModifierFlags);
    // Both old values are needed; a lone one is left where it is.
    if (!keyCode || !modifierFlags) return;
    // Removed before the types are checked, so an unusable pair is dropped and a usable one is
    // moved only once, without overwriting later choices at the next start.
    settings_.removeValue(kLegacyKeyCode);
    settings_.removeValue(kLegacyModifierFlags);
    const auto* code = keyCode->get<std::int64_t>();
    const auto* flags = modifierFlags->get<std::int64_t>();
    if (!code || !flags) return;
    settings_.setValue(settingsKey(kMainName), encodeShortcut(Shortcut{static_cast<std::uint64_t>(*flags), *code}));
}

void ShortcutManager::registerStoredShortcuts() {
    for (const char* name : {kMainName, kSearchName}) {
        const auto combination = shortcutForName(name);
        if (!combination) continue;
        registry_.unregisterHotKey(*combination);
        if (auto action = actionForName(name)) registry_.registerHotKey(*combination, std::move(action));
    }
}

std::function<void()> ShortcutManager::actionForName(const std::string& name) {
    if (name == kMainName) {
        return [this] {
            // The menu is opened from the main queue, after the hot key callback has returned; the
            // search action runs directly within the callback. Both capture this, so the manager
            // has to outlive its registrations.
            mainQueue_.async([this] {
                if (actions_.showMenu) actions_.showMenu();
            });
        };
    }
    if (name == kSearchName) return [this] { showSearchPanel(); };
    // An empty function for an unknown name makes the callers skip registration.
    return {};
}

}  // namespace tessaly
