/*
 * Builds the addresses and JSON bodies of the vault key requests. The shared base adds the login
 * token to the query, and each genPostData assembles its own body. The two requests that carry a
 * secret wipe its field once the body is set, and their destructors wipe it when no body was
 * built. A secret therefore serves one body: a second genPostData would find the field empty.
 */
#include "vault/endpoints/ZeroKeyRequestManagers.h"

#include "core/Base64.h"
#include "core/ClipText.h"
#include "core/Hash.h"
#include "service/endpoints/ServicePublicKey.h"
#include "vault/ZeroManager.h"

#include <sodium.h>

namespace tessaly {
namespace {

void wipe(std::string& secret) {
    // clear alone resets the length and can leave the characters in memory, so they are
    // overwritten first.
    if (!secret.empty()) sodium_memzero(secret.data(), secret.size());
    secret.clear();
}

}  // namespace

ZeroKeyRequestManager::ZeroKeyRequestManager(std::string method, std::string path, service::RequestChannel& channel)
    : RequestManager(channel), path_(std::move(path)) {
    setHttpMethod(std::move(method));
}

std::string ZeroKeyRequestManager::methodURL() const { return baseURL() + path_; }

std::string ZeroKeyRequestManager::combinURL() const {
    // The leading & continues the query that the base address already carries; without a login
    // token the value is empty.
    return RequestManager::combinURL() + "&user_token=" + urlencode(user_token().value_or(std::string()));
}

std::optional<nlohmann::json> ZeroKeyRequestManager::parse(const Bytes& answer) {
    return service::jsonObjectOf(answer);
}

void ZeroPushRequestManager::genPostData() {
    nlohmann::json body = nlohmann::json::object();
    if (key_dict) body["key_dict"] = *key_dict;
    setHttpBodyData(toBytes(body.dump()));
}

ZeroModifyRequestManager::~ZeroModifyRequestManager() { wipe(curPwdHashB64); }

void ZeroModifyRequestManager::genPostData() {
    nlohmann::json body = nlohmann::json::object();
    if (key_dict) body["key_dict"] = *key_dict;
    body["last_pwd_hash"] = curPwdHashB64;
    setHttpBodyData(toBytes(body.dump()));
    wipe(curPwdHashB64);
}

ZeroRevertRequestManager::~ZeroRevertRequestManager() { wipe(pwd); }

void ZeroRevertRequestManager::genPostData() {
    nlohmann::json body = nlohmann::json::object();
    if (key_dict) body["key_dict"] = *key_dict;
    if (const auto publicKey = service::servicePublicKey()) {
        std::string hash = md5String(pwd);
        // The field is left out both when no public key is stored and when sealing fails; the body
        // is then set without it.
        if (auto sealed = ZeroManager::encryptDataWithSealedPublicKey(toBytes(hash), *publicKey))
            body["pwd_hash_cipher"] = base64Encode(*sealed);
        wipe(hash);
    }
    setHttpBodyData(toBytes(body.dump()));
    wipe(pwd);
}

}  // namespace tessaly
