#include "store/ClipAppHelper.h"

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
    return delegate_.lock();
}

void ClipAppHelper::openURL(const std::optional<std::string>& url) {
    if (!url) return;
    if (const auto handler = delegate()) handler->openURL(*url);
}

}  // namespace tessaly
