/*
 * Reuses the stored token or makes one by hashing a random UUID, then holds it in memory for the
 * rest of the process.
 */
#include "store/settings/DeviceToken.h"

#include "core/Hash.h"
#include "store/settings/ClipUserDefaults.h"

#include <QUuid>

#include <mutex>

namespace tessaly {
namespace {

constexpr const char* kDeviceTokenKey = "deviceToken";

std::string makeDeviceToken() {
    if (auto stored = ClipUserDefaults::stringForKey(kDeviceTokenKey); stored && !stored->empty()) return *stored;
    const std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    std::string token = md5String(uuid);
    // An empty hash is not saved, and an empty stored value counts as absent, so a later run tries
    // again.
    if (!token.empty()) ClipUserDefaults::setString(kDeviceTokenKey, token);
    return token;
}

}  // namespace

std::string deviceToken() {
    static std::once_flag once;
    static std::string token;
    // Threads arriving together wait for the first to finish, so only one token is made.
    std::call_once(once, [] { token = makeDeviceToken(); });
    return token;
}

}  // namespace tessaly
