#pragma once

#include "service/RequestManager.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tessaly {

// What the account panels decide without a window: the address as sent, its pattern, the
// outcome of a log-in or registration answer and the checks of the reset sheet.

// The e-mail field's text with every space removed.
QString addressWithoutSpaces(const QString& typed);
// Two to four letters in the last label; letters in any case.
bool isEmailAddress(const QString& address);

// A log-in or registration answer as the panel shows it. Only a JSON object whose integer
// `code` is 0, delivered without an error, is a success; an answer not sent (no public key,
// local-only), a failed transfer, a body that is no JSON object or has no integer code, and a
// code 0 delivered with an error are network failures.
struct AccountAnswer {
    enum class Kind { Success, NetworkFailure, Refused };
    Kind kind = Kind::NetworkFailure;
    std::int64_t code = 0;       // the service's code when refused
    std::optional<QString> msg;  // the service's text for the user, when it gave one
};
AccountAnswer accountAnswerOf(const std::optional<nlohmann::json>& result,
                              const std::optional<service::RequestError>& error);

// The first failing check of the reset sheet's input, in the order the user is told of them:
// a code of exactly four characters once spaces are removed, two equal passwords, a password.
std::optional<QString> resetInputFault(const QString& code, const QString& firstPassword,
                                       const QString& secondPassword);
// The placeholder of the reset sheet's code field, with the code's expiry as local "HH:mm".
QString captchaPlaceholder(std::int64_t expireUnixSeconds);

}  // namespace tessaly
