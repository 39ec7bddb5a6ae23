#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tessaly {

// Handles the URL requests of code that does not know the application (welcome pages, plug-ins).
class ClipAppDelegate {
public:
    virtual ~ClipAppDelegate() = default;
    // Opens the URL with the workspace; must be callable from any thread.
    virtual void openURL(const std::string& url) = 0;
};

// Forwards URL requests to the application delegate, which registers itself at launch.
class ClipAppHelper {
public:
    static ClipAppHelper& sharedInstance();

    // Kept weakly.
    void setDelegate(const std::shared_ptr<ClipAppDelegate>& delegate);
    std::shared_ptr<ClipAppDelegate> delegate() const;

    // Hands the URL to the delegate; does nothing for nullopt or when no delegate is alive.
    void openURL(const std::optional<std::string>& url);

private:
    ClipAppHelper() = default;

    mutable std::mutex mutex_;
    std::weak_ptr<ClipAppDelegate> delegate_;
};

}  // namespace tessaly
