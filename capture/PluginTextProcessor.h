#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

struct PluginObject;  // a plug-in's descriptor, defined by the plug-in runtime

// One installed plug-in as the menus show it. The descriptor is valid only until the next
// installation or removal of a plug-in: use it at once, and keep the bundle id instead.
struct PluginListing {
    std::string bundleId;
    std::string name;         // plugin_name
    std::string description;  // plugin_desc
    std::int64_t count = 0;   // uses
    std::shared_ptr<const PluginObject> plugin;
};

// What the write-back and the menus need of the plug-in runtime: the installed plug-ins, and
// running one over a text. The runtime installs its processor at start-up; until then there are
// no plug-ins and none produces anything.
class PluginTextProcessor {
public:
    virtual ~PluginTextProcessor() = default;

    // The built-in plug-ins, then the user's (a user plug-in replaces a built-in one with the
    // same bundle id), by bundle id.
    virtual std::vector<PluginListing> listPlugins() { return {}; }

    // The plug-in's output text; nullopt or empty when it produced none. Runs synchronously.
    virtual std::optional<std::string> processText(const std::string& text, const PluginObject& plugin) = 0;

    static PluginTextProcessor& shared();
    static void install(std::unique_ptr<PluginTextProcessor> processor);
};

}  // namespace tessaly
