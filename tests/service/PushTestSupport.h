/*
 * Gives the push tests a second MQTT client, helpers that store a clip with its file, and a
 * builder for push messages. Publisher lets libmosquitto run the network on its own thread, where
 * a callback counts acknowledgements under a mutex; publish waits for that count to rise. The
 * run's broker is named by environment variables, with port 0 for none.
 */
#pragma once

#include "ServiceTestSupport.h"
#include "store/files/ClipFileManager.h"
#include "store/paths/PathHelper.h"
#include "tests/support/ClipRows.h"

#include <mosquitto.h>

#include <condition_variable>

namespace tessaly::test {

// Another device: a libmosquitto client of its own that publishes one message at a time (QoS 1)
// and waits until the broker has it.
class Publisher {
public:
    Publisher(int port, const std::string& password) {
        mosquitto_lib_init();
        // A broker drops the older of two clients with the same id, so the process id keeps
        // parallel runs apart.
        client_ = mosquitto_new(("test-publisher-" + std::to_string(getpid())).c_str(), true, this);
        mosquitto_username_pw_set(client_, "pubclient", password.c_str());
        mosquitto_publish_callback_set(client_, [](mosquitto*, void* self, int) {
            auto* publisher = static_cast<Publisher*>(self);
            std::lock_guard lock(publisher->mutex_);
            ++publisher->acknowledged_;
            publisher->changed_.notify_all();
        });
        // Success means that the connection was opened. The broker's answer to the login comes
        // later, on the loop thread.
        connected_ = mosquitto_connect(client_, "127.0.0.1", port, 60) == MOSQ_ERR_SUCCESS;
        mosquitto_loop_start(client_);
    }
    ~Publisher() {
        // Disconnecting first lets the loop thread end, which the unforced stop waits for. The
        // client is freed last, when no callback can still reach this object.
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, false);
        mosquitto_destroy(client_);
    }
    bool connected() const { return connected_; }

    bool publish(const std::string& topic, const std::string& payload) {
        std::unique_lock lock(mutex_);
        // Read before sending, so an acknowledgement that arrives before the wait still counts:
        // from 4 to 5, the wait returns at once.
        const int before = acknowledged_;
        lock.unlock();
        if (mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                              false) != MOSQ_ERR_SUCCESS)
            return false;
        lock.lock();
        return changed_.wait_for(lock, 3s, [&] { return acknowledged_ > before; });
    }

private:
    mosquitto* client_ = nullptr;
    bool connected_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    int acknowledged_ = 0;
};

inline int runBrokerPort() {
    const char* port = std::getenv("TESSALY_TEST_MQTT_PORT");
    return port ? std::atoi(port) : 0;
}
inline std::string runBrokerPassword() {
    const char* password = std::getenv("TESSALY_TEST_BROKER_PASSWORD");
    return password ? password : "";
}

inline bool contentFileExists(const std::string& name) {
    const auto path = PathHelper::getBaseFilePath(hashOf(name));
    return path && std::filesystem::exists(*path);
}

// A stored text clip with its content file.
inline void storeClip(ClipRow row) {
    insertRow(row);
    // The clip's name serves as its text, and the row and the file share the hash made from it.
    ClipFileManager::sharedInstance().saveString(row.name, hashOf(row.name));
}

inline std::string message(const std::string& protocol, json data) {
    // Without a token given, the message comes from another device; one with this device's own
    // token would be dropped.
    if (!data.contains("device_token")) data["device_token"] = "0123456789abcdef0123456789abcdef";
    return json{{"protocol", protocol}, {"data", data}}.dump();
}

}  // namespace tessaly::test
