#pragma once

#include "core/Bytes.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::service {

// The deployment's settings of the cloud service (service.json). Without usable settings the
// program runs local-only: no request leaves the machine.
struct ServiceSettings {
    std::string baseUrl;                    // scheme and host (and port), no trailing slash
    Bytes signingKey;                       // 32 bytes
    std::optional<std::string> brokerHost;  // no host: no push channel
    int brokerPort = 1883;
    std::string brokerPassword;
    std::optional<std::string> updateBase;
    std::map<std::string, std::string> pages;  // home, welcome, vault_help, developer
    std::optional<std::string> caFile;         // an extra CA to trust
    std::chrono::milliseconds connectTimeout{15000};
    std::chrono::milliseconds idleTimeout{60000};
    // A JSON request or remote call whose whole answer has not arrived by then ends failed.
    std::chrono::milliseconds requestDeadline{60000};
};

// Why a settings file was not taken; the text names the file and the key, never a value.
struct SettingsFault {
    std::string what;
};

// Parses one service.json text. `file` only names the file in the fault.
std::optional<ServiceSettings> parseServiceSettings(const std::string& text, const std::string& file,
                                                    SettingsFault& fault);

// $XDG_CONFIG_HOME/Tessaly/service.json, then /etc/tessaly/service.json.
std::vector<std::filesystem::path> serviceSettingsFiles();

// Reads the first settings file that exists; a missing, unreadable or invalid one gives
// nothing (local-only) and one logged line naming the file and the key at fault.
std::optional<ServiceSettings> loadServiceSettings(const std::vector<std::filesystem::path>& files);

// The settings in force for this process. Installing also provisions the request-signing key
// (or withdraws it, for nothing). Thread-safe; readers keep the snapshot they took.
class ServiceConfig {
public:
    static std::shared_ptr<const ServiceSettings> current();
    static void install(std::optional<ServiceSettings> settings);
    static bool isLocalOnly() { return current() == nullptr; }
};

}  // namespace tessaly::service
