/*
 * Delivers named notifications to registered observers, directly or by way of the main queue. One
 * mutex guards the registrations, and it is never held while an observer runs.
 */
#include "platform/NotificationCenter.h"

#include "platform/Queues.h"

#include <utility>
#include <vector>

namespace tessaly::platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, Observer observer) {
    std::lock_guard lock(mutex_);
    // Tokens only count up, and the map is ordered by them, so observers are called in the order
    // they were added.
    const Token token = nextToken_++;
    entries_.emplace(token, Entry{std::move(name), std::make_shared<const Observer>(std::move(observer))});
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(mutex_);
    entries_.erase(token);
}

void NotificationCenter::post(const std::string& name, std::any object) {
    // Collected up front: an observer added during this post is not called for it.
    std::vector<Token> tokens;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [token, entry] : entries_)
            if (entry.name == name) tokens.push_back(token);
    }
    const Notification notification{name, std::move(object)};
    for (const Token token : tokens) {
        std::shared_ptr<const Observer> observer;
        {
            std::lock_guard lock(mutex_);
            const auto found = entries_.find(token);
            if (found == entries_.end()) continue;  // removed by an earlier observer of this post
            // The shared pointer keeps the function alive if it is removed while running.
            observer = found->second.observer;
        }
        (*observer)(notification);
    }
}

void NotificationCenter::postOnMain(std::string name, std::any object) {
    // Captures this, so the centre must outlive the queued post.
    MainQueue::shared().async([this, name = std::move(name), object = std::move(object)] { post(name, object); });
}

}  // namespace tessaly::platform
