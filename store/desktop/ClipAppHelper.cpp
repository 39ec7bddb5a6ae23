/*
 * Forwards open requests to a delegate that is held weakly, so this singleton does not keep the
 * application alive.
 */
#include "store/desktop/ClipAppHelper.h"

namespace tessaly {

ClipAppHelper& ClipAppHelper::sharedInstance() {
    static ClipAppHelper instance;
    return instance;
}

void ClipAppHelper::setDelegate(const std::shared_ptr<ClipAppDelegate>& delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

std::shared_ptr<ClipAppDelegate> ClipAppHelper::delegate() const {
    std::lock_guard lock(mutex_);
    // The caller's shared pointer keeps the delegate alive during its call, which runs after the
    // mutex is released, so a delegate may call back into this class.
    return delegate_.lock();
}

bool ClipAppHelper::openURL(const std::optional<std::string>& url) {
    const auto handler = delegate();
    if (!url || !handler) return false;
    handler->openURL(*url);
    return true;
}

bool ClipAppHelper::openFile(const std::filesystem::path& file) {
    const auto handler = delegate();
    if (!handler) return false;
    handler->openFile(file);
    return true;
}

}  // namespace tessaly
