#pragma once

// The test side of the run's loopback fake of the cloud service: the run's service.json, the
// settings made from it, and the fake's unsigned control routes for this installation. Header
// only: the programs that include it link the service client and cpp-httplib.
#include "service/ServiceSettings.h"
#include "store/settings/DeviceToken.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace tessaly::test {

// The run's service.json (written by scripts/with-test-services.sh), or nothing outside such a run.
inline std::optional<nlohmann::json> runServiceJson() {
    const char* path = std::getenv("TESSALY_TEST_SERVICE_JSON");
    if (!path) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

// The run's settings with short time-outs (a one-second connect, `idleTimeout` for an answer that
// has begun); nothing outside a run of with-test-services.sh.
inline std::optional<service::ServiceSettings> runSettings(
    std::chrono::milliseconds idleTimeout = std::chrono::milliseconds(1000)) {
    const auto raw = runServiceJson();
    if (!raw) return std::nullopt;
    service::SettingsFault fault;
    auto settings = service::parseServiceSettings(raw->dump(), "service.json", fault);
    if (!settings) return std::nullopt;
    settings->connectTimeout = std::chrono::milliseconds(1000);
    settings->idleTimeout = idleTimeout;
    return settings;
}

// The control routes of the fake, keyed by this installation's device token. Every test of a
// program shares the installation: a fixture calls reset() first, so that what an earlier test
// left on the fake (accounts, records, faults, the request log) never reaches the next one.
class FakeControl {
public:
    using json = nlohmann::json;

    explicit FakeControl(const std::string& base) : client_(base) {}

    json get(const std::string& path, const std::string& query = {}) {
        auto result = client_.Get(path + "?device_token=" + deviceToken() + query);
        if (!result || result->status != 200) return nullptr;
        return json::parse(result->body, nullptr, false);
    }
    json post(const std::string& path, const json& body) {
        auto result = client_.Post(path + "?device_token=" + deviceToken(), body.dump(), "application/json");
        if (!result || result->status != 200) return nullptr;
        return json::parse(result->body, nullptr, false);
    }

    // Forgets everything the fake keeps for this installation; false when the fake did not answer.
    bool reset() { return post("/_fake/reset", json::object()).is_object(); }

    json createAccount(const std::string& email, const std::string& password) {
        return post("/_fake/accounts", {{"email", email}, {"password", password}});
    }
    // The first account of this installation; null when there is none.
    json account() {
        const json list = get("/_fake/accounts");
        return list.is_array() && !list.empty() ? list.front() : json();
    }
    void fault(const std::string& route, const std::string& kind, int status = 500, int count = 1,
               const std::string& body = {}, int delayMs = 0) {
        post("/_fake/faults", {{"route", route},
                               {"kind", kind},
                               {"status", status},
                               {"count", count},
                               {"body", body},
                               {"delay_ms", delayMs}});
    }

    json log() { return get("/_fake/log"); }
    json lastLogEntry(const std::string& path) {
        json found;
        for (const auto& entry : log())
            if (entry.value("path", std::string()) == path) found = entry;
        return found;
    }
    std::size_t requestCount() { return log().size(); }
    int requests(const std::string& method, const std::string& path) {
        int count = 0;
        for (const auto& entry : log())
            if (entry.value("method", "") == method && entry.value("path", "") == path) ++count;
        return count;
    }

private:
    httplib::Client client_;
};

}  // namespace tessaly::test
