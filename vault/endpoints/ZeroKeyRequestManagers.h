#pragma once

#include "service/RequestManager.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace tessaly {

// The service's copy of the account's sealed vault key. Every key request is sent only while a
// user is logged in, carries the login token behind the common query and answers the JSON
// object of the service's reply (nothing for bytes that are not one); the caller decides on
// its `code`.
class ZeroKeyRequestManager : public service::RequestManager {
public:
    explicit ZeroKeyRequestManager(std::string method, std::string path,
                                   service::RequestChannel& channel = service::RequestChannel::shared());

    std::string methodURL() const override;
    std::string combinURL() const override;
    std::optional<nlohmann::json> parse(const Bytes& answer) override;

private:
    std::string path_;
};

// GET /key/: code 0 with the sealed key as `cipher`, 404 when the account has none.
class ZeroGetRequestManager : public ZeroKeyRequestManager {
public:
    explicit ZeroGetRequestManager(service::RequestChannel& channel = service::RequestChannel::shared())
        : ZeroKeyRequestManager("GET", "/key/", channel) {}
};

// PUT /key/ {key_dict}: stores the account's first vault key.
class ZeroPushRequestManager : public ZeroKeyRequestManager {
public:
    explicit ZeroPushRequestManager(service::RequestChannel& channel = service::RequestChannel::shared())
        : ZeroKeyRequestManager("PUT", "/key/", channel) {}
    void genPostData() override;

    std::optional<nlohmann::json> key_dict;
};

// POST /key/ {key_dict, last_pwd_hash}: the same key sealed under a new PIN; the PIN key of the
// current PIN proves that the sender knows it (code 401 when it does not).
class ZeroModifyRequestManager : public ZeroKeyRequestManager {
public:
    explicit ZeroModifyRequestManager(service::RequestChannel& channel = service::RequestChannel::shared())
        : ZeroKeyRequestManager("POST", "/key/", channel) {}
    ~ZeroModifyRequestManager() override;
    void genPostData() override;

    std::optional<nlohmann::json> key_dict;
    std::string curPwdHashB64;  // wiped once the body is built
};

// POST /revert_key/ {key_dict, pwd_hash_cipher}: clears the account's data on the service and
// stores a new key; the account password's MD5 travels sealed to the service's public key, and
// is left out while no public key is stored (code -5 for a wrong password).
class ZeroRevertRequestManager : public ZeroKeyRequestManager {
public:
    explicit ZeroRevertRequestManager(service::RequestChannel& channel = service::RequestChannel::shared())
        : ZeroKeyRequestManager("POST", "/revert_key/", channel) {}
    ~ZeroRevertRequestManager() override;
    void genPostData() override;

    std::optional<nlohmann::json> key_dict;
    std::string pwd;  // the account's login password; wiped once the body is built
};

}  // namespace tessaly
