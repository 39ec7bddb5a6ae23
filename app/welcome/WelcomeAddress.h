#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

// The base of the welcome pages: the settings value "welcomeURL" when it is a non-empty string, else the
// service's welcome page (service.json); nothing without either.
std::optional<std::string> welcomeBase();

// The base followed by "?device_type=", "&device_token=" and "&appversion=", the values
// appended as they are.
std::string welcomePageURL(std::string_view base, std::string_view deviceType, std::string_view deviceToken,
                           std::string_view version);
// The same with this installation's values; nothing without a base.
std::optional<std::string> welcomePageURL();

// The page's script that switches it to a page: "changeIndex(3);".
std::string changeIndexScript(int index);

// Sets what the embedded browser needs before the application object exists: shared OpenGL
// contexts, and its sandbox off when the process runs as root (the sandbox refuses root).
// Answers whether the sandbox was turned off.
bool prepareWebEngine();

}  // namespace tessaly
