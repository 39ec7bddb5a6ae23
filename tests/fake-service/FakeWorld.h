#pragma once

#include <sodium.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fake {

using json = nlohmann::json;

struct Account {
    std::string email;
    std::string passwordMd5;
    std::int64_t userId = 0;
    std::string token;
    json keyDict;               // the sealed vault key dictionary, null when none
    std::vector<json> records;  // clip records, as the clip endpoint answers them
};

// A scripted answer for a route's next requests.
struct Fault {
    std::string route;  // the path, e.g. "/init/" or "/user/resetPwd/request/"
    int remaining = 1;
    // status, empty, non_json, cut_protobuf, delay, close, answer; deep_json, huge, huge_chunked, trickle
    std::string kind;
    int status = 500;
    std::string body;  // for "answer"
    int delayMs = 0;
    // The hostile answers (FakeHostile.cpp): the nesting depth of deep_json, the bytes of huge,
    // huge_chunked and trickle, and trickle's pause between two bytes.
    std::int64_t size = 0;
    int intervalMs = 0;
};

struct MailedCode {
    std::string code;
    std::int64_t expire = 0;
};

// Everything the fake keeps for one installation (device token): parallel tests never meet.
struct World {
    World();
    void rotateKey();

    std::array<unsigned char, crypto_box_PUBLICKEYBYTES> publicKey{};
    std::array<unsigned char, crypto_box_SECRETKEYBYTES> secretKey{};
    std::map<std::string, Account> accounts;  // by e-mail
    std::vector<Fault> faults;
    json log = json::array();
    std::map<std::string, MailedCode> mailedCodes;  // by e-mail
    std::int64_t nextUserId = 1000;
    std::int64_t nextHistoryId = 5000;

    Account* accountByToken(const std::string& token);
    std::optional<Fault> takeFault(const std::string& route);
};

class Worlds {
public:
    // Runs `work` on the world of the device token under the one lock.
    template <class F>
    auto with(const std::string& deviceToken, F&& work) {
        std::lock_guard lock(mutex_);
        return work(worlds_[resolved(deviceToken)]);
    }
    // Another installation of the same accounts: its requests reach the world of `world`.
    void share(const std::string& deviceToken, const std::string& world) {
        std::lock_guard lock(mutex_);
        aliases_[deviceToken] = world;
    }
    // The installation starts again: a fresh world of its own, no longer another one's alias.
    // Its ids go on from where they were: the installation may still hold ids given before.
    // Returns the world, whose address stays the same.
    const World* reset(const std::string& deviceToken) {
        std::lock_guard lock(mutex_);
        aliases_.erase(deviceToken);
        World& world = worlds_[deviceToken];
        World fresh;
        fresh.nextUserId = world.nextUserId;
        fresh.nextHistoryId = world.nextHistoryId;
        world = std::move(fresh);
        return &world;
    }
    std::string worldOf(const std::string& deviceToken) {
        std::lock_guard lock(mutex_);
        return resolved(deviceToken);
    }

private:
    std::string resolved(const std::string& deviceToken) const {
        const auto it = aliases_.find(deviceToken);
        return it == aliases_.end() ? deviceToken : it->second;
    }

    std::mutex mutex_;
    std::map<std::string, World> worlds_;
    std::map<std::string, std::string> aliases_;
};

std::string base64(const std::string& bytes);
std::optional<std::string> unbase64(const std::string& text);
std::string md5Hex(const std::string& text);
std::string randomHex(std::size_t bytes);
std::string hexOf(const unsigned char* data, std::size_t size);

}  // namespace fake
