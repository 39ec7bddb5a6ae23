#pragma once

#include "platform/NotificationCenter.h"
#include "service/push/RetryTimer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

struct mosquitto;
struct mosquitto_message;

namespace tessaly::service {

class PushMessageHandler;

// The push channel: one MQTT 3.1 connection to the service's broker while a user is logged in,
// subscribed to the user's topic. Every call and every callback runs on the main queue.
//
// Every failure (a refusal at once or by the broker, a name that does not resolve, a lost
// connection) ends the library's own loop and is tried again after 5 s, one retry pending at
// most; the state stays Connecting meanwhile. Every accepted connection subscribes anew (clean
// start).
class MqttManager {
public:
    enum class State { Disconnected, Connecting, Connected };

    static MqttManager& sharedInstance();
    explicit MqttManager(PushMessageHandler& handler, std::chrono::milliseconds refusedRetry = std::chrono::seconds(5));
    ~MqttManager();
    MqttManager(const MqttManager&) = delete;
    MqttManager& operator=(const MqttManager&) = delete;

    // Logged in, a broker configured and neither connected nor an attempt under way: connects
    // (at once also while a retry is pending).
    void connect();
    void subscribe();
    void close();

    State state() const { return state_; }
    // The topic the broker has confirmed the subscription to (its SUBACK came); none while the
    // subscription is on its way, and none after a failure or close().
    const std::optional<std::string>& subscribedTopic() const { return topic_; }
    // Connection attempts started since creation, retries included.
    int attempts() const { return attempts_; }

private:
    static void onConnect(mosquitto* client, void* self, int result);
    static void onDisconnect(mosquitto* client, void* self, int result);
    static void onMessage(mosquitto* client, void* self, const mosquitto_message* message);
    static void onSubscribe(mosquitto* client, void* self, int mid, int count, const int* grantedQos);

    void connected(std::uint64_t session, int result);
    void disconnected(std::uint64_t session, int result);
    void subscribed(std::uint64_t session, int mid, bool granted);
    void stopLoop();
    // Connecting again after the retry delay.
    void failed(const std::string& why);

    PushMessageHandler& handler_;
    std::chrono::milliseconds refusedRetry_;
    mosquitto* client_ = nullptr;
    State state_ = State::Disconnected;
    bool loopRunning_ = false;
    int attempts_ = 0;
    bool waitingToRetry_ = false;  // Connecting, with the next attempt on the retry timer
    std::atomic<std::uint64_t> session_{0};
    std::optional<std::string> topic_;
    std::optional<std::string> requestedTopic_;  // sent, its SUBACK not yet come
    int subscribeMid_ = 0;
    std::set<std::string> loggedFailures_;                   // each kind is logged once
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // queued blocks hold it weakly
    RetryTimer retry_;
    platform::NotificationCenter::Token logoutObserver_ = 0;
};

}  // namespace tessaly::service
