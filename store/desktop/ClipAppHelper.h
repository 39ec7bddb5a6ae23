#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tessaly {

// Handles the URL and file requests of code that does not know the application (the clip store,
// welcome pages, plug-ins).
class ClipAppDelegate {
public:
    virtual ~ClipAppDelegate() = default;
    // Open the URL, or the file with its default application, through the workspace; must be
    // callable from any thread.
    virtual void openURL(const std::string& url) = 0;
    virtual void openFile(const std::filesystem::path& file) = 0;
};

// The one door through which the core opens URLs and files: it forwards them to the application
// delegate, which registers itself at launch. Before that, nothing is opened.
class ClipAppHelper {
public:
    static ClipAppHelper& sharedInstance();

    // Kept weakly.
    void setDelegate(const std::shared_ptr<ClipAppDelegate>& delegate);
    std::shared_ptr<ClipAppDelegate> delegate() const;

    // Hands the URL or file to the delegate: false (nothing done) for nullopt or when no delegate
    // is alive.
    bool openURL(const std::optional<std::string>& url);
    bool openFile(const std::filesystem::path& file);

private:
    ClipAppHelper() = default;

    mutable std::mutex mutex_;
    std::weak_ptr<ClipAppDelegate> delegate_;
};

}  // namespace tessaly
