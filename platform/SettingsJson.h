#pragma once

#include "platform/Settings.h"

#include <nlohmann/json.hpp>

namespace tessaly::platform {

// The settings file's format: every value is an object with one member naming its kind,
// {"bool": true}, {"int": 3}, {"double": 0.5}, {"string": "a"}, {"data": "<base64>"},
// {"array": [...]}, {"dictionary": {...}}, so kinds survive a reload.
nlohmann::json encodeSetting(const SettingValue& value);
// Throws (a std::exception) on anything that is not such a value.
SettingValue decodeSetting(const nlohmann::json& json);

}  // namespace tessaly::platform
