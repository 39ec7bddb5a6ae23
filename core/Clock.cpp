/*
 * Answers a time query from the installed source, or from the system clock when the slot is empty
 * or holds an empty function.
 */
#include "core/Clock.h"

#include "core/Slot.h"

namespace tessaly {
namespace {

Slot<Clock::Source>& source() {
    static Slot<Clock::Source> slot;
    return slot;
}

}  // namespace

std::chrono::system_clock::time_point Clock::now() {
    const auto installed = source().get();
    return installed && *installed ? (*installed)() : std::chrono::system_clock::now();
}

void Clock::install(Source source_) { source().install(std::move(source_)); }

void Clock::reset() { source().reset(); }

}  // namespace tessaly
