#pragma once

#include <string>

namespace tessaly {

// After a vault key came into force (or the service reported another one): clips that travelled
// under any other key are detached from the service, clips whose content is not here dropped,
// and the favourites and the newest history clips marked for push.
void detachClipsOfOtherKeys(const std::string& keyHash);

}  // namespace tessaly
