/*
 * Holds the account panels' decisions as functions of their arguments, with no widget involved:
 * cleaning and checking typed input, sorting a service answer into success, refusal or network
 * failure, and wording the code field's placeholder. The panels turn the results into alerts.
 */
#include "service/ui/AccountForms.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

namespace tessaly {

QString addressWithoutSpaces(const QString& typed) {
    QString address = typed;
    address.remove(QLatin1Char(' '));
    return address;
}

// Expects the spaces to be gone already, since the pattern has no place for them.
bool isEmailAddress(const QString& address) {
    // Anchored at both ends of the whole text: a bare "$" would also take a final newline.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("^[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,4}$")),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(address).hasMatch();
}

AccountAnswer accountAnswerOf(const std::optional<nlohmann::json>& result,
                              const std::optional<service::RequestError>& error) {
    // Starts out as NetworkFailure with code 0, so each early return below reports a network
    // failure; check `kind`, not `code`, to recognise a success.
    AccountAnswer answer;
    if (error || !result || !result->is_object()) return answer;
    const auto code = result->find("code");
    if (code == result->end() || !code->is_number_integer()) return answer;
    answer.code = code->get<std::int64_t>();
    if (answer.code == 0) {
        answer.kind = AccountAnswer::Kind::Success;
        return answer;
    }
    answer.kind = AccountAnswer::Kind::Refused;
    const auto msg = result->find("msg");
    if (msg != result->end() && msg->is_string() && !msg->get<std::string>().empty())
        answer.msg = QString::fromStdString(msg->get<std::string>());
    return answer;
}

std::optional<QString> resetInputFault(const QString& code, const QString& firstPassword,
                                       const QString& secondPassword) {
    // Counts code points, not UTF-16 units, so a character outside the basic plane counts once.
    // "12 34" passes with four.
    if (addressWithoutSpaces(code).toUcs4().size() != 4) return QStringLiteral("验证码不全");
    if (firstPassword != secondPassword) return QStringLiteral("两次密码输入不相同");
    // Reached with equal passwords, so testing the first covers both; one empty and one filled
    // field is reported as a mismatch above.
    if (firstPassword.isEmpty()) return QStringLiteral("密码不能为空");
    return std::nullopt;
}

QString captchaPlaceholder(std::int64_t expireUnixSeconds) {
    const QString time =
        QLocale::system().toString(QDateTime::fromSecsSinceEpoch(expireUnixSeconds).time(), QStringLiteral("HH:mm"));
    return QStringLiteral("输入验证码(") + time + QStringLiteral("过期后可重发)");
}

}  // namespace tessaly
