/*
 * Sends a user's e-mail and sealed password hash to a log-in or registration path and applies the
 * answer to the login state. The derived classes supply the path and credentials; the sending
 * order is the base class's. The service public key links the two halves: it gates and seals the
 * request, and one particular answer code replaces it for the next attempt.
 */
#include "service/endpoints/AccountRequestManager.h"

#include "core/Base64.h"
#include "core/ClipText.h"
#include "core/DeviceInfo.h"
#include "core/Hash.h"
#include "service/endpoints/ServicePublicKey.h"
#include "store/settings/ConfigureManager.h"
#include "vault/ZeroManager.h"

namespace tessaly::service {
namespace {

constexpr std::int64_t kPbkDecryptError = 101010;

// Accepts the id as a number or as text, so 42 and "42" both give "42"; other types give nothing.
std::optional<std::string> userIdText(const nlohmann::json& answer) {
    const auto it = answer.find("user_id");
    if (it == answer.end()) return std::nullopt;
    if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
    if (it->is_string()) return it->get<std::string>();
    return std::nullopt;
}

}  // namespace

AccountRequestManager::AccountRequestManager(std::string path, RequestChannel& channel)
    : RequestManager(channel), path_(std::move(path)) {
    setHttpMethod("POST");
}

std::string AccountRequestManager::methodURL() const { return baseURL() + path_; }

std::string AccountRequestManager::combinURL() const {
    return RequestManager::combinURL() + "&device_name=" + urlencode(deviceName());
}

// Replaces the default gate, which asks for a logged-in user and would block the very request that
// logs one in.
bool AccountRequestManager::isContinueRequest() const { return servicePublicKey().has_value(); }

void AccountRequestManager::genPostData() {
    nlohmann::json body = {{"username", emailAddress()}};
    // The key is fetched again rather than carried over from the gate. pwd_hash is added only if
    // the key is present and sealing succeeds.
    if (const auto key = servicePublicKey()) {
        const std::string hash = md5String(password());
        if (auto sealed = ZeroManager::encryptDataWithSealedPublicKey(toBytes(hash), *key))
            body["pwd_hash"] = base64Encode(*sealed);
    }
    setHttpBodyData(toBytes(body.dump()));
}

std::optional<nlohmann::json> AccountRequestManager::parse(const Bytes& answer) {
    auto json = jsonObjectOf(answer);
    if (!json) return std::nullopt;
    const auto code = json->find("code");
    // An answer without an integer code changes no state, but still goes to the completion.
    if (code == json->end() || !code->is_number_integer()) return json;
    if (code->get<std::int64_t>() == kPbkDecryptError) {
        replaceServicePublicKey(*json);
    } else if (code->get<std::int64_t>() == 0) {
        const auto token = json->find("token");
        // Code 0 without a usable token does not log in; the caller still receives the answer.
        if (token == json->end() || !token->is_string() || token->get<std::string>().empty()) return json;
        // One main-queue turn: observers of the log-in find id and e-mail already set.
        platform::MainQueue::shared().async(
            [token = token->get<std::string>(), userId = userIdText(*json), email = emailAddress()] {
                auto& login = ConfigureManager::sharedInstance();
                login.setLoginUserToken(token);
                login.setLoginUserId(userId);
                login.setLoginUserEmail(email);
            });
    }
    return json;
}

}  // namespace tessaly::service
