#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tessaly::platform {

struct Notification {
    std::string name;
    std::any object;  // empty when the notification carries none
};

// The default notification centre: observers run synchronously on the posting thread;
// postOnMain queues the post on the main queue. Adding and removing are thread-safe, also from
// inside an observer; an observer removed before a post reaches it is not called.
class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;
    using Token = std::uint64_t;

    static NotificationCenter& defaultCenter();

    Token addObserver(std::string name, Observer observer);
    void removeObserver(Token token);

    void post(const std::string& name, std::any object = {});
    void postOnMain(std::string name, std::any object = {});

private:
    struct Entry {
        std::string name;
        std::shared_ptr<const Observer> observer;
    };

    std::mutex mutex_;
    std::map<Token, Entry> entries_;
    Token nextToken_ = 1;
};

}  // namespace tessaly::platform
