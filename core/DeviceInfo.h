#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessaly {

// Current Unix time (of core/Clock) in seconds, fraction included.
double numberUnixTimeStamp();
// Current Unix time in milliseconds, truncated toward zero.
std::int64_t unixTimeMillisNumber();

// The pretty host name of /etc/machine-info when set, else the host name.
std::string deviceName();
// "osx_" and the running kernel's release as major.minor.patch (the service expects this form).
std::string deviceType();
std::string appShortVersion();
// Short version, "_", build number.
std::string appVersionString();

// The PRETTY_HOSTNAME value of machine-info text (shell-style assignments); "" when absent.
std::string prettyHostNameFromMachineInfo(std::string_view machineInfo);
// "osx_" + major.minor.patch read from a kernel release such as "6.1.0-18-amd64".
std::string deviceTypeFromRelease(std::string_view release);

}  // namespace tessaly
