#pragma once

#include <chrono>
#include <functional>

namespace tessaly {

// The wall clock every timestamp of the program is read from. Tests install their own time
// source; an empty source puts back the system clock. Thread-safe.
class Clock {
public:
    using Source = std::function<std::chrono::system_clock::time_point()>;

    static std::chrono::system_clock::time_point now();
    static void install(Source source);
    static void reset();
};

}  // namespace tessaly
