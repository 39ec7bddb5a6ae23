#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace tessaly::sync {

// The cloud sync's part of start-up, on the main thread after the service client is prepared:
// installs the history loop's step, answers the shell's sync calls (favourite loop, hash-list
// syncs) and its service calls for the incremental pull, favourite changes and deletions (the
// other service calls stay with the client installed before).
void installCloudSync();

// Asks the service to clear the account's non-favourite history; the completion runs on the
// main queue with the number of clips the service cleared, or nothing when it failed.
void clearOnlineHistory(std::function<void(std::optional<std::int64_t> count)> completion);

}  // namespace tessaly::sync
