#pragma once

#include <fstream>
#include <string>

namespace tessaly::bench {

// Resident memory of the process from /proc/self/status ("VmRSS", "VmHWM", "RssAnon"), in MB.
inline double statusMb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size())) / 1024.0;
    }
    return -1;
}

// Lets the peak ("VmHWM") start again from what is resident now.
inline void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace tessaly::bench
