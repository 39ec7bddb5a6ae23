#pragma once

#include <string>

namespace tessaly {

// This installation's token: 32-character hash text made once and kept under the setting
// "deviceToken". Every thread of the process gets the same value.
std::string deviceToken();

}  // namespace tessaly
