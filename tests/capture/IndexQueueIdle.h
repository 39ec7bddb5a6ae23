#pragma once

#include "store/IndexManager.h"

#include <chrono>
#include <thread>

namespace tessaly::test {

// Waits until the index worker has nothing left to do, so that no step of it runs while a test
// takes the clip store away (or the process ends).
inline void waitForIndexQueueIdle() {
    auto& index = IndexManager::sharedInstance();
    for (int attempt = 0; attempt < 500 && index.lastIndex(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    index.q().sync([] {});
}

}  // namespace tessaly::test
