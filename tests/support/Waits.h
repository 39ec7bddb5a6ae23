#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tessaly::test {

// Checks the condition until it holds or `timeout` has passed, running `turn` (a main queue's
// drain, the event loop) and resting `rest` between checks; answers whether it held. A condition
// that must see a turn before its first check does the turn itself.
inline bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                      std::chrono::milliseconds rest = std::chrono::milliseconds(2),
                      const std::function<void()>& turn = {}) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (turn) turn();
        std::this_thread::sleep_for(rest);
    }
    return true;
}

}  // namespace tessaly::test
