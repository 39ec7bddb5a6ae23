/*
 * Holds one process-wide alarm and passes its first reason to a teller once, whether raise or
 * install comes first. Both decide under the mutex and set told there, so two threads cannot both
 * deliver.
 */
#include "store/db/StorageAlarm.h"

#include <spdlog/spdlog.h>

#include <mutex>
#include <optional>

namespace tessaly {
namespace {

struct AlarmState {
    std::mutex mutex;
    StorageAlarm::Teller teller;
    std::optional<StorageAlarm::Reason> first;
    bool told = false;

    static AlarmState& instance() {
        static AlarmState state;
        return state;
    }
};

}  // namespace

void StorageAlarm::raise(Reason reason, const char* cause) {
    spdlog::error("clips are not being stored: {}", cause);
    auto& state = AlarmState::instance();
    Teller teller;
    {
        std::lock_guard lock(state.mutex);
        if (!state.first) state.first = reason;
        if (state.told || !state.teller) return;
        state.told = true;
        teller = state.teller;
    }
    // Called after the lock is released: the mutex is not recursive, and a teller may call back
    // into this class.
    teller(reason);
}

bool StorageAlarm::raised() {
    auto& state = AlarmState::instance();
    std::lock_guard lock(state.mutex);
    return state.first.has_value();
}

void StorageAlarm::install(Teller teller) {
    auto& state = AlarmState::instance();
    std::optional<Reason> pending;
    {
        std::lock_guard lock(state.mutex);
        state.teller = teller;
        // Delivers a reason raised before there was a teller. Once told is set, a newly installed
        // teller hears nothing until resetForTesting.
        if (teller && state.first && !state.told) {
            state.told = true;
            pending = state.first;
        }
    }
    if (pending) teller(*pending);
}

void StorageAlarm::resetForTesting() {
    auto& state = AlarmState::instance();
    std::lock_guard lock(state.mutex);
    state.teller = nullptr;
    state.first.reset();
    state.told = false;
}

}  // namespace tessaly
