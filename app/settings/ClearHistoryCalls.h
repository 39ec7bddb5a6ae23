#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tessaly {

// Asks the cloud service to clear the account's history except its favourites. The sync
// installs its own at start-up; until then every clear fails.
class ClearHistoryCalls {
public:
    // The service's count of deleted clips, or nothing when the clear failed (no answer, an
    // error, a code other than 0). Runs on the main queue.
    using Completion = std::function<void(std::optional<std::int64_t> count)>;

    virtual ~ClearHistoryCalls() = default;
    virtual void clearOnlineHistory(Completion completion);

    static ClearHistoryCalls& shared();
    static void install(std::unique_ptr<ClearHistoryCalls> calls);
};

}  // namespace tessaly
