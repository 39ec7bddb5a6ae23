#pragma once

#include "platform/KeyCombination.h"

#include <functional>
#include <memory>

namespace tessaly::platform {

// System-wide key combinations. Every call on the GUI thread; actions run there too, once per
// press (a held key's repeats do not run it again). Caps Lock and Num Lock never matter.
class HotKeyRegistry {
public:
    using Action = std::function<void()>;

    virtual ~HotKeyRegistry() = default;

    // Takes the combination for this program. False, quietly, when it cannot be had: its key is
    // not in the key table, another program holds it, or there is no X display. Registering a
    // combination equal to a registered one replaces its action.
    virtual bool registerHotKey(const KeyCombination& combination, Action action) = 0;
    // Gives back the registration of the equal combination; nothing when there is none.
    virtual void unregisterHotKey(const KeyCombination& combination) = 0;

    // While suspended (a recorder is recording) no combination is taken from other programs and
    // no action runs; resume() takes them again. Calls nest.
    virtual void suspend() = 0;
    virtual void resume() = 0;

    // The process's registry: the installed one, else the X11 one (first use on the GUI thread).
    static HotKeyRegistry& shared();
    static void install(std::unique_ptr<HotKeyRegistry> registry);
};

// Suspends a registry for its lifetime.
class HotKeySuspension {
public:
    explicit HotKeySuspension(HotKeyRegistry& registry) : registry_(registry) { registry_.suspend(); }
    ~HotKeySuspension() { registry_.resume(); }
    HotKeySuspension(const HotKeySuspension&) = delete;
    HotKeySuspension& operator=(const HotKeySuspension&) = delete;

private:
    HotKeyRegistry& registry_;
};

}  // namespace tessaly::platform
