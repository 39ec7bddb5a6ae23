#pragma once

#include <cstdint>
#include <functional>

namespace tessaly {

// The two limits the history queries apply. They belong to the login state, which installs
// its own answers once it exists; until then the defaults hold: 35 clips per category and
// 15,728,640 bytes (15 MiB) of content.
class HistoryLimits {
public:
    static constexpr std::int32_t kDefaultMaxHistoryCount = 35;
    static constexpr std::int64_t kDefaultMaxFileSize = 15'728'640;

    static std::int32_t maxHistoryCount();
    static std::int64_t maxFileSize();

    // An empty function puts back the default. Thread-safe; the functions may be called from any thread.
    static void install(std::function<std::int32_t()> maxHistoryCount, std::function<std::int64_t()> maxFileSize);
};

}  // namespace tessaly
