#pragma once

#include "service/proto/calls.pb.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace tessaly::sync {

// The two remote calls of the cloud history limit; callbacks run on the main thread with the
// answer and the HTTP status.
void fetchCloudHistoryLimits(std::function<void(std::optional<ConfigGetHistoryLimitResponse>, int)> callback);
void setCloudHistoryLimit(std::int64_t limit,
                          std::function<void(std::optional<ConfigSetHistoryLimitResponse>, int)> callback);

}  // namespace tessaly::sync
