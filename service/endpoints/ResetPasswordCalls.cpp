/*
 * Builds the two messages of a password reset, each starting from the shared common parameters.
 * Sending them is left to the caller.
 */
#include "service/endpoints/ResetPasswordCalls.h"

#include "core/Hash.h"
#include "service/IfaceManager.h"

#include <algorithm>

namespace tessaly::service {

RequestResetPasswordRequest makeResetPasswordRequest(const std::string& email) {
    RequestResetPasswordRequest request;
    *request.mutable_common() = IfaceManager::commonParams();
    std::string address = email;
    // remove() moves the kept characters forward and erase() cuts the leftover tail, so " a b@c"
    // becomes "ab@c". Tabs and other white space stay.
    address.erase(std::remove(address.begin(), address.end(), ' '), address.end());
    request.set_email(address);
    return request;
}

ConfirmResetPasswordRequest makeConfirmResetPasswordRequest(const std::string& code, const std::string& newPassword,
                                                            bool kickAll) {
    ConfirmResetPasswordRequest request;
    *request.mutable_common() = IfaceManager::commonParams();
    request.set_verif_code(code);
    request.set_pwd_hash(md5String(newPassword));
    request.set_kick_all(kickAll);
    return request;
}

}  // namespace tessaly::service
