/*
 * Reports the current time, the machine's name and kernel release, and the program's version. The
 * time functions read core/Clock, so an installed source governs them too. deviceName and
 * deviceType fetch the system's data and leave the parsing to functions that work on plain text
 * alone.
 */
#include "core/DeviceInfo.h"

#include "core/Clock.h"

#include <limits.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>

#ifndef TESSALY_SHORT_VERSION
#define TESSALY_SHORT_VERSION "0.0.0"
#endif
#ifndef TESSALY_BUILD_NUMBER
#define TESSALY_BUILD_NUMBER "0"
#endif

namespace tessaly {
namespace {

// Quotes may open and close anywhere in the value. A backslash keeps the next character literally,
// except inside single quotes, where it is an ordinary character.
std::string unquote(std::string_view value) {
    std::string result;
    char quote = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quote == 0 && (c == '"' || c == '\'')) {
            quote = c;
        } else if (c == quote) {
            quote = 0;
        } else if (c == '\\' && quote != '\'' && i + 1 < value.size()) {
            result += value[++i];
        } else {
            result += c;
        }
    }
    return result;
}

}  // namespace

double numberUnixTimeStamp() {
    using namespace std::chrono;
    return duration<double>(Clock::now().time_since_epoch()).count();
}

std::int64_t unixTimeMillisNumber() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(Clock::now().time_since_epoch()).count();
}

std::string prettyHostNameFromMachineInfo(std::string_view machineInfo) {
    std::istringstream lines{std::string(machineInfo)};
    std::string line;
    std::string pretty;
    while (std::getline(lines, line)) {
        constexpr std::string_view kKey = "PRETTY_HOSTNAME=";
        // A later assignment replaces an earlier one, and the key must start the line, so
        // commented-out assignments are passed over.
        if (line.rfind(kKey, 0) == 0) pretty = unquote(std::string_view(line).substr(kKey.size()));
    }
    return pretty;
}

std::string deviceName() {
    std::ifstream file("/etc/machine-info");
    if (file) {
        std::stringstream contents;
        contents << file.rdbuf();
        if (std::string pretty = prettyHostNameFromMachineInfo(contents.str()); !pretty.empty()) return pretty;
    }
    char host[HOST_NAME_MAX + 1] = {};
    // The last byte of host is left out of the size and stays zero, so the name is terminated even
    // if it was cut short.
    if (gethostname(host, sizeof host - 1) == 0) return host;
    return {};
}

std::string deviceTypeFromRelease(std::string_view release) {
    long parts[3] = {0, 0, 0};
    std::size_t position = 0;
    for (long& part : parts) {
        std::size_t digits = position;
        // The limit stops a part after nine significant digits, so it cannot overflow even a
        // 32-bit long.
        while (digits < release.size() && release[digits] >= '0' && release[digits] <= '9' && part < 100000000) {
            part = part * 10 + (release[digits] - '0');
            ++digits;
        }
        // The number just read is kept: "6.1.0-18-amd64" stops at the "-" with 6, 1 and 0, and
        // "6.1-rc" gives 6.1.0.
        if (digits == position || digits >= release.size() || release[digits] != '.') {
            break;  // the remaining parts stay 0
        }
        position = digits + 1;
    }
    return "osx_" + std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
}

std::string deviceType() {
    utsname name{};
    if (uname(&name) != 0) return deviceTypeFromRelease("");
    return deviceTypeFromRelease(name.release);
}

std::string appShortVersion() { return TESSALY_SHORT_VERSION; }

std::string appVersionString() { return appShortVersion() + "_" + TESSALY_BUILD_NUMBER; }

}  // namespace tessaly
