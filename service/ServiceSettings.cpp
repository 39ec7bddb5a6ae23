#include "service/ServiceSettings.h"

#include "core/BoundedJson.h"
#include "platform/Settings.h"
#include "vault/RequestSignature.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <fstream>
#include <mutex>
#include <sstream>

namespace tessaly::service {
namespace {

// Two digits make one byte: "4f" gives 4 * 16 + 15 = 79. An odd length or a foreign character
// refuses the whole text, while empty text gives zero bytes, so the caller has to check the
// length.
std::optional<Bytes> hexBytes(const std::string& text) {
    if (text.size() % 2 != 0) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Bytes out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = nibble(text[i]);
        const int lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

// "http://host", "https://host:port", optionally one trailing "/"; no path, query or user part.
std::optional<std::string> normalisedBaseUrl(std::string url) {
    std::string rest;
    if (url.rfind("http://", 0) == 0)
        rest = url.substr(7);
    else if (url.rfind("https://", 0) == 0)
        rest = url.substr(8);
    else
        return std::nullopt;
    // Endpoints append paths that begin with "/", so a slash kept here would be doubled. Only one
    // is dropped; a second one fails the character check below.
    if (!rest.empty() && rest.back() == '/') {
        rest.pop_back();
        url.pop_back();
    }
    if (rest.empty()) return std::nullopt;
    std::string host = rest;
    // Text with a "]" is not split, because the colons of a bracketed IPv6 address are not port
    // separators.
    if (const auto colon = rest.rfind(':'); colon != std::string::npos && rest.find(']') == std::string::npos) {
        host = rest.substr(0, colon);
        const std::string port = rest.substr(colon + 1);
        // The limit of five characters also keeps std::stoi below from overflowing: the largest
        // value it can meet is 99999.
        if (port.empty() || port.size() > 5) return std::nullopt;
        for (char c : port)
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        if (std::stoi(port) == 0 || std::stoi(port) > 65535) return std::nullopt;
    }
    if (host.empty()) return std::nullopt;
    // This check is also what refuses a path, a query or a user part, since "/", "?" and "@" are
    // not in the set.
    for (char c : host) {
        const bool ok =
            std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '[' || c == ']' || c == ':';
        if (!ok) return std::nullopt;
    }
    return url;
}

bool readable(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return in.good();
}

// A null counts as absent. wrongType is set but never cleared, so one flag can gather the result
// of many calls and be tested once at the end.
std::optional<std::string> optionalText(const nlohmann::json& object, const char* key, bool& wrongType) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) {
        wrongType = true;
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::mutex& configMutex() {
    static std::mutex mutex;
    return mutex;
}

// Hold configMutex() while using the returned reference; it is the shared slot itself, not a copy.
std::shared_ptr<const ServiceSettings>& configSlot() {
    static std::shared_ptr<const ServiceSettings> settings;
    return settings;
}

}  // namespace

std::optional<ServiceSettings> parseServiceSettings(const std::string& text, const std::string& file,
                                                    SettingsFault& fault) {
    if (jsonNestsDeeperThan(text, kMaxJsonDepth)) {
        fault.what = file + ": nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return std::nullopt;
    }
    const auto json = parseBoundedJson(text);
    if (json.is_discarded() || !json.is_object()) {
        fault.what = file + ": not a JSON object";
        return std::nullopt;
    }
    ServiceSettings settings;
    bool wrongType = false;
    const auto base = optionalText(json, "base_url", wrongType);
    const auto normalised = base ? normalisedBaseUrl(*base) : std::nullopt;
    if (!normalised) {
        fault.what = file + ": base_url is missing or not an http or https address without a path";
        return std::nullopt;
    }
    settings.baseUrl = *normalised;

    const auto key = optionalText(json, "signing_key", wrongType);
    const auto keyBytes = key ? hexBytes(*key) : std::nullopt;
    if (!keyBytes || keyBytes->size() != 32) {
        fault.what = file + ": signing_key is missing or not 64 hexadecimal digits";
        return std::nullopt;
    }
    settings.signingKey = *keyBytes;

    settings.brokerHost = optionalText(json, "broker_host", wrongType);
    if (settings.brokerHost && settings.brokerHost->empty()) settings.brokerHost.reset();
    if (const auto port = json.find("broker_port"); port != json.end() && !port->is_null()) {
        if (!port->is_number_integer() || port->get<std::int64_t>() < 1 || port->get<std::int64_t>() > 65535) {
            fault.what = file + ": broker_port is not a port number";
            return std::nullopt;
        }
        settings.brokerPort = port->get<int>();
    }
    settings.brokerPassword = optionalText(json, "broker_password", wrongType).value_or("");
    settings.updateBase = optionalText(json, "update_base", wrongType);
    if (const auto pages = json.find("pages"); pages != json.end() && pages->is_object()) {
        for (const auto& [name, value] : pages->items())
            if (value.is_string()) settings.pages[name] = value.get<std::string>();
    }
    settings.caFile = optionalText(json, "ca_file", wrongType);
    if (wrongType) {
        fault.what = file + ": a key holds a value of the wrong type";
        return std::nullopt;
    }
    if (settings.caFile && !readable(*settings.caFile)) {
        fault.what = file + ": ca_file cannot be read";
        return std::nullopt;
    }
    return settings;
}

std::vector<std::filesystem::path> serviceSettingsFiles() {
    return {platform::configFolder() / "service.json", std::filesystem::path("/etc/tessaly/service.json")};
}

std::optional<ServiceSettings> loadServiceSettings(const std::vector<std::filesystem::path>& files) {
    for (const auto& file : files) {
        std::error_code error;
        // The error_code overload does not throw; a path that cannot be examined counts as absent
        // and the next one is tried.
        if (!std::filesystem::exists(file, error)) continue;
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            spdlog::warn("service settings {} cannot be read; running local-only", file.string());
            return std::nullopt;
        }
        std::ostringstream text;
        text << in.rdbuf();
        SettingsFault fault;
        auto settings = parseServiceSettings(text.str(), file.string(), fault);
        if (!settings) spdlog::warn("service settings {}; running local-only", fault.what);
        // The first file that exists decides. If it is invalid the search ends here, so a broken
        // user file does not fall back to the system-wide one.
        return settings;
    }
    spdlog::info("no service settings; running local-only");
    return std::nullopt;
}

// Returns a copy of the pointer. A later install() swaps the slot but leaves the object a reader
// already holds unchanged.
std::shared_ptr<const ServiceSettings> ServiceConfig::current() {
    std::lock_guard lock(configMutex());
    return configSlot();
}

void ServiceConfig::install(std::optional<ServiceSettings> settings) {
    std::lock_guard lock(configMutex());
    if (settings) {
        // The key is taken before the next line moves the settings away. Both steps happen under
        // one lock, so concurrent installs cannot leave the key of one with the settings of
        // another.
        RequestSigningKey::set(settings->signingKey);
        configSlot() = std::make_shared<const ServiceSettings>(std::move(*settings));
    } else {
        RequestSigningKey::clear();
        configSlot().reset();
    }
}

}  // namespace tessaly::service
