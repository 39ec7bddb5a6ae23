#pragma once

#include "service/proto/models.pb.h"
#include "store/history/ServiceClip.h"

namespace tessaly {

// The store's record of a clip the service sent, taken field by field from its message.
ServiceClip serviceClipFrom(const ClipSyncObj& message);

}  // namespace tessaly
