#pragma once

#include "platform/desktop/KeySender.h"

#include <atomic>

namespace tessaly::platform {

// The test stand-in: counts the calls and answers `answer` to every paste.
class RecordingKeySender : public KeySender {
public:
    void rememberActiveWindow() override { ++remembered; }
    bool returnFocus() override {
        ++focusReturns;
        return true;
    }
    bool postPasteKeystroke() override {
        ++pastes;
        return answer;
    }

    std::atomic<int> remembered{0};
    std::atomic<int> pastes{0};
    std::atomic<int> focusReturns{0};
    std::atomic<bool> answer{true};
};

}  // namespace tessaly::platform
