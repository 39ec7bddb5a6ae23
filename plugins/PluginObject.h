#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace tessaly {

// A plug-in as callers see it: a plain value that names the plug-in by bundle id. Running or
// removing it looks the live plug-in up again, so a descriptor kept past an install, a removal or
// an upgrade never reaches a freed plug-in: it runs the current one, or nothing.
struct PluginObject {
    bool loaded = false;  // false for a descriptor made from a store entry
    bool builtIn = false;
    std::optional<std::string> plugin_name;
    std::optional<std::string> plugin_desc;
    std::optional<std::string> plugin_version;
    std::optional<std::string> plugin_author;
    std::optional<std::string> plugin_bundle_id;
    std::int64_t count = 0;

    // A store entry: "name", "desc", "version", "author", "bundle_id" (a missing or non-string
    // key gives nullopt), count 0, not loaded.
    static PluginObject loadFromJsonDict(const nlohmann::json& entry);
};

}  // namespace tessaly
