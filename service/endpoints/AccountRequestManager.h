#pragma once

#include "service/RequestManager.h"

namespace tessaly::service {

// Log-in and registration: the e-mail address and the password's MD5 sealed to the service's
// public key; sent only while that key is stored. A code 0 answer logs in (token, user id,
// e-mail, set in that order in one main-queue turn); 101010 stores the fresh public key.
class AccountRequestManager : public RequestManager {
public:
    AccountRequestManager(std::string path, RequestChannel& channel);

    std::string methodURL() const override;
    std::string combinURL() const override;
    bool isContinueRequest() const override;
    void genPostData() override;
    std::optional<nlohmann::json> parse(const Bytes& answer) override;

protected:
    virtual const std::string& emailAddress() const = 0;
    virtual const std::string& password() const = 0;

private:
    std::string path_;
};

class LoginRequestManager : public AccountRequestManager {
public:
    explicit LoginRequestManager(RequestChannel& channel = RequestChannel::shared())
        : AccountRequestManager("/login_v2/", channel) {}
    std::string user;    // the e-mail address
    std::string passwd;  // the password as typed

protected:
    const std::string& emailAddress() const override { return user; }
    const std::string& password() const override { return passwd; }
};

class RegisterRequestManager : public AccountRequestManager {
public:
    explicit RegisterRequestManager(RequestChannel& channel = RequestChannel::shared())
        : AccountRequestManager("/register_v2/", channel) {}
    std::string username;  // the e-mail address
    std::string passwd;

protected:
    const std::string& emailAddress() const override { return username; }
    const std::string& password() const override { return passwd; }
};

}  // namespace tessaly::service
