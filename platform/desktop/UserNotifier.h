#pragma once

#include <QImage>

#include <memory>
#include <string>

namespace tessaly::platform {

// One notice for the user, shown with the desktop's default sound.
struct UserNotification {
    std::string title;  // UTF-8
    std::string text;   // UTF-8, always shown as plain text (never read as markup)
    QImage image;       // shown beside the text; a null image shows none
};

// The one door for telling the user something outside our windows.
class UserNotifier {
public:
    virtual ~UserNotifier() = default;

    // Any thread; returns at once, the notice is shown later on the notifier's thread.
    virtual void notify(const UserNotification& notification) = 0;

    // The process's notifier: the installed one, else one that only logs the title (never the
    // text, which may be clip content). The program installs the D-Bus one at start-up.
    static UserNotifier& shared();
    static void install(std::unique_ptr<UserNotifier> notifier);
};

}  // namespace tessaly::platform
