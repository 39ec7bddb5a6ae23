#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tessaly::platform {

struct Notification {
    std::string name;
    std::any object;  // empty when the notification carries none
};

// The default notification centre: observers run synchronously on the posting thread;
// postOnMain queues the post on the main queue.
class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;
    using Token = std::uint64_t;

    static NotificationCenter& defaultCenter();

    Token addObserver(std::string name, Observer observer);
    void removeObserver(Token token);

    void post(const std::string& name, std::any object = {});
    void postOnMain(std::string name, std::any object = {});
};

}  // namespace tessaly::platform
