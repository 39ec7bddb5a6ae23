#pragma once

#include "service/proto/calls.pb.h"

#include <string>

namespace tessaly::service {

// "user/resetPwd/request": mails a code to the address (every space removed).
RequestResetPasswordRequest makeResetPasswordRequest(const std::string& email);
// "user/resetPwd/confirm": the mailed code, the new password's MD5 (not sealed: the service
// expects it so) and whether the account's other logins end.
ConfirmResetPasswordRequest makeConfirmResetPasswordRequest(const std::string& code, const std::string& newPassword,
                                                            bool kickAll);

}  // namespace tessaly::service
