#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace tessaly {

// The two limits the history queries apply: the login state's answers (by default 35 clips per
// category and 15,728,640 bytes of content), unless a test installed its own.
class HistoryLimits {
public:
    static std::int32_t maxHistoryCount();
    // nullopt while the user's chosen limit cannot be read: nothing is trimmed then.
    static std::optional<std::int32_t> knownMaxHistoryCount();
    static std::int64_t maxFileSize();

    // An empty function puts back the login state's answer. Thread-safe; the functions may be called from any thread.
    static void install(std::function<std::int32_t()> maxHistoryCount, std::function<std::int64_t()> maxFileSize);
};

}  // namespace tessaly
