/*
 * Assembles the address of the welcome page and prepares the process for the embedded browser. A
 * stored setting wins over the service configuration, and a missing base travels up as nullopt
 * through welcomePageURL().
 */
#include "app/welcome/WelcomeAddress.h"

#include "core/DeviceInfo.h"
#include "service/ServiceSettings.h"
#include "store/settings/ClipUserDefaults.h"
#include "store/settings/DeviceToken.h"

#include <QCoreApplication>

#include <cstdlib>

#include <unistd.h>

namespace tessaly {

std::optional<std::string> welcomeBase() {
    // An empty stored string counts as not set and falls through to the service's page.
    if (auto stored = ClipUserDefaults::stringForKey("welcomeURL"); stored && !stored->empty()) return stored;
    const auto settings = service::ServiceConfig::current();
    if (!settings) return std::nullopt;
    const auto found = settings->pages.find("welcome");
    if (found == settings->pages.end() || found->second.empty()) return std::nullopt;
    return found->second;
}

// The base must bring no query of its own, since "?" is always added; values are not
// percent-encoded.
std::string welcomePageURL(std::string_view base, std::string_view deviceType, std::string_view deviceToken,
                           std::string_view version) {
    std::string url(base);
    url += "?device_type=";
    url += deviceType;
    url += "&device_token=";
    url += deviceToken;
    url += "&appversion=";
    url += version;
    return url;
}

std::optional<std::string> welcomePageURL() {
    const auto base = welcomeBase();
    if (!base) return std::nullopt;
    return welcomePageURL(*base, deviceType(), deviceToken(), appVersionString());
}

std::string changeIndexScript(int index) { return "changeIndex(" + std::to_string(index) + ");"; }

bool prepareWebEngine() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The effective user counts here, not the one who started the process.
    if (::geteuid() != 0) return false;
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    return true;
}

}  // namespace tessaly
