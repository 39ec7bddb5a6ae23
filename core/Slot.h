#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace tessaly {

// A process-wide value or hook that start-up (or a test) fills: install, reset and get under one
// lock. An empty slot means "use the default", which the owner of the slot decides. get() hands
// out a copy, so a hook is called outside the lock and may itself install or reset the slot.
template <class T>
class Slot {
public:
    void install(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

    void reset() {
        std::lock_guard lock(mutex_);
        value_.reset();
    }

    // Empties the slot and hands its value over (to wipe it, say).
    std::optional<T> take() {
        std::lock_guard lock(mutex_);
        std::optional<T> value = std::move(value_);
        value_.reset();
        return value;
    }

    std::optional<T> get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<T> value_;
};

// A slot that holds an action: run() calls it on the caller's thread, outside the lock, and does
// nothing while the slot is empty.
class Hook : public Slot<std::function<void()>> {
public:
    void run() const {
        if (const auto action = get(); action && *action) (*action)();
    }
};

}  // namespace tessaly
