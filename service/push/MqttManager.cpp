/*
 * Keeps the push connection alive and passes its messages to the PushMessageHandler. connect()
 * starts the library's network thread; the callbacks on that thread only copy what they need and
 * queue a block on the main queue, where connected(), subscribed(), disconnected() and failed()
 * change the state. `session_` grows with each connect() and close(), so a block queued for an
 * earlier connection sees a different number and does nothing. `alive_` does the same for blocks
 * that outlive the manager. The library's loop must be told to disconnect before it is joined.
 */
#include "service/push/MqttManager.h"

#include "core/DeviceInfo.h"
#include "core/Notifications.h"
#include "platform/Queues.h"
#include "service/ServiceSettings.h"
#include "service/push/PushMessageHandler.h"
#include "store/settings/ConfigureManager.h"
#include "store/settings/DeviceToken.h"

#include <mosquitto.h>
#include <spdlog/spdlog.h>

#include <mutex>

namespace tessaly::service {
namespace {

constexpr int kKeepAliveSeconds = 60;
constexpr const char* kBrokerUser = "pubclient";

void initLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

}  // namespace

MqttManager& MqttManager::sharedInstance() {
    static MqttManager manager(PushMessageHandler::sharedInstance());
    return manager;
}

MqttManager::MqttManager(PushMessageHandler& handler, std::chrono::milliseconds refusedRetry)
    : handler_(handler), refusedRetry_(refusedRetry) {
    initLibraryOnce();
    // `this` comes back as `self` in every callback. The clean session makes the broker forget
    // subscriptions between connections, hence the subscribe() in connected().
    client_ = mosquitto_new(deviceToken().c_str(), true, this);
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V31);
    mosquitto_reconnect_delay_set(client_, 5, 5, false);  // never used: failures end its loop
    mosquitto_connect_callback_set(client_, &MqttManager::onConnect);
    mosquitto_disconnect_callback_set(client_, &MqttManager::onDisconnect);
    mosquitto_message_callback_set(client_, &MqttManager::onMessage);
    mosquitto_subscribe_callback_set(client_, &MqttManager::onSubscribe);
    logoutObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        kUserLogoutedNotification, [this](const platform::Notification&) { close(); });
}

// The observer goes first, so a logout can no longer call close() on a manager being torn down.
MqttManager::~MqttManager() {
    platform::NotificationCenter::defaultCenter().removeObserver(logoutObserver_);
    retry_.cancel();
    ++session_;
    mosquitto_disconnect(client_);
    stopLoop();
    alive_.reset();  // after the library's thread has ended: no callback reads it any more
    mosquitto_destroy(client_);
}

// Without force the library waits for its thread, which ends only after mosquitto_disconnect.
// Waiting on the main queue cannot deadlock, since the callbacks queue their blocks without
// waiting for them.
void MqttManager::stopLoop() {
    if (!loopRunning_) return;
    mosquitto_loop_stop(client_, false);
    loopRunning_ = false;
}

void MqttManager::connect() {
    if (state_ == State::Connected || (state_ == State::Connecting && !waitingToRetry_)) return;
    // Returning here or below leaves `waitingToRetry_` as it was, so a retry that finds no login
    // or broker ends the series, yet a later connect() still gets past the first check.
    if (!ConfigureManager::sharedInstance().isLogined()) return;
    const auto settings = ServiceConfig::current();
    if (!settings || !settings->brokerHost) return;
    retry_.cancel();  // this is the attempt the pending one would have made
    waitingToRetry_ = false;
    stopLoop();  // the loop of a failed or closed connection has ended or is ending
    // Raised after the old loop has been joined, so that none of its callbacks can pick up the new
    // number. If the first connect() makes it 1 and close() makes it 2, a queued connected(1, 0)
    // is ignored.
    ++session_;
    mosquitto_username_pw_set(client_, kBrokerUser, settings->brokerPassword.c_str());
    state_ = State::Connecting;
    ++attempts_;
    const int result =
        mosquitto_connect_async(client_, settings->brokerHost->c_str(), settings->brokerPort, kKeepAliveSeconds);
    if (result != MOSQ_ERR_SUCCESS)
        return failed(result == MOSQ_ERR_ERRNO ? "the broker refused the connection" : mosquitto_strerror(result));
    if (mosquitto_loop_start(client_) == MOSQ_ERR_SUCCESS) {
        loopRunning_ = true;
    } else {
        failed("no network thread");
    }
}

void MqttManager::subscribe() {
    const auto topic = PushMessageHandler::userTopic();
    if (!topic) return;
    // Nothing counts as confirmed until the broker answers this request.
    topic_.reset();
    int mid = 0;
    if (mosquitto_subscribe(client_, &mid, topic->c_str(), 1) != MOSQ_ERR_SUCCESS) return;
    // The answer cannot be handled before this is stored, even if it arrives at once: subscribed()
    // runs from the main queue, after this call.
    subscribeMid_ = mid;
    requestedTopic_ = topic;
}

void MqttManager::close() {
    retry_.cancel();
    waitingToRetry_ = false;
    ++session_;
    topic_.reset();
    requestedTopic_.reset();
    // Asks the loop to end before stopLoop() waits for it. The new session number and the
    // Disconnected state make blocks still queued harmless.
    if (state_ != State::Disconnected) mosquitto_disconnect(client_);
    state_ = State::Disconnected;
    stopLoop();
}

// --- library callbacks, on the library's thread: they hop to the main queue ---

void MqttManager::onConnect(mosquitto* client, void* self, int result) {
    auto* manager = static_cast<MqttManager*>(self);
    // A refusal ends the library's loop here: the manager retries, not the library.
    if (result != 0) mosquitto_disconnect(client);
    const auto session = manager->session_.load();
    platform::MainQueue::shared().async([manager, alive = std::weak_ptr<int>(manager->alive_), session, result] {
        // `alive` is tested before `manager` is touched, as the pointer may dangle by then.
        // Destruction on the main queue too means it cannot happen between the test and the call.
        if (alive.lock()) manager->connected(session, result);
    });
}

void MqttManager::onDisconnect(mosquitto* client, void* self, int result) {
    auto* manager = static_cast<MqttManager*>(self);
    // Not asked for (a lost connection, or one refused after it was opened): ends the library's
    // loop before it reconnects by itself; the manager's retry takes over.
    if (result != 0) mosquitto_disconnect(client);
    const auto session = manager->session_.load();
    platform::MainQueue::shared().async([manager, alive = std::weak_ptr<int>(manager->alive_), session, result] {
        if (alive.lock()) manager->disconnected(session, result);
    });
}

void MqttManager::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* manager = static_cast<MqttManager*>(self);
    const auto session = manager->session_.load();
    // Topic and payload are copied because the library frees the message when the callback
    // returns.
    std::string topic = message->topic ? message->topic : "";
    std::string payload(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen));
    platform::MainQueue::shared().async([manager, alive = std::weak_ptr<int>(manager->alive_), session,
                                         topic = std::move(topic), payload = std::move(payload)] {
        // The state test also drops messages that arrive while close() is waiting for the loop:
        // they carry the new session number, but the state is no longer Connected.
        if (!alive.lock() || session != manager->session_ || manager->state_ != State::Connected) return;
        manager->handler_.handleInTurn(topic, payload);
    });
}

void MqttManager::onSubscribe(mosquitto*, void* self, int mid, int count, const int* grantedQos) {
    auto* manager = static_cast<MqttManager*>(self);
    const auto session = manager->session_.load();
    // 0x80 is the broker's refusal of the topic.
    const bool granted = count > 0 && grantedQos && grantedQos[0] != 0x80;
    platform::MainQueue::shared().async([manager, alive = std::weak_ptr<int>(manager->alive_), session, mid, granted] {
        if (alive.lock()) manager->subscribed(session, mid, granted);
    });
}

// --- on the main queue ---

void MqttManager::connected(std::uint64_t session, int result) {
    if (session != session_ || state_ != State::Connecting) return;
    if (result == 0) {
        state_ = State::Connected;
        subscribe();
        return;
    }
    failed(mosquitto_connack_string(result));
}

void MqttManager::disconnected(std::uint64_t session, int result) {
    // Result 0 is a disconnect this side asked for, so it needs no retry.
    if (session != session_ || state_ == State::Disconnected || result == 0) return;
    failed("connection lost");
}

void MqttManager::subscribed(std::uint64_t session, int mid, bool granted) {
    // The message id ties the answer to the latest subscribe(); an answer to an earlier one is
    // ignored.
    if (session != session_ || state_ != State::Connected || mid != subscribeMid_ || !requestedTopic_) return;
    if (!granted) {
        if (loggedFailures_.insert("subscription refused").second)
            spdlog::warn("push channel: the broker refused the subscription");
        requestedTopic_.reset();
        return;
    }
    topic_ = std::move(requestedTopic_);
    // Needed after the move: a moved-from optional still counts as set.
    requestedTopic_.reset();
}

void MqttManager::failed(const std::string& why) {
    if (loggedFailures_.insert(why).second) spdlog::warn("push channel: {}; trying again every 5 s", why);
    // Stays Connecting although nothing is under way; `waitingToRetry_` is what lets connect()
    // through, for the timer and for a direct call alike.
    state_ = State::Connecting;
    waitingToRetry_ = true;
    topic_.reset();
    requestedTopic_.reset();
    // A retry already queued when close() or another connect() came is stale: it does nothing.
    retry_.schedule(refusedRetry_, [this, alive = std::weak_ptr<int>(alive_), session = session_.load()] {
        if (alive.lock() && session == session_) connect();
    });
}

}  // namespace tessaly::service
