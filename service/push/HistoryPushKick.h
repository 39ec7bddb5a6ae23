#pragma once

#include <functional>

namespace tessaly::service {

// Starts the history push loop after the push channel changed a clip. The program installs the
// loop's step at start-up; until then (and in tests that install nothing) it does nothing.
class HistoryPushKick {
public:
    static void install(std::function<void()> kick);
    static void reset();
    static void run();
};

}  // namespace tessaly::service
