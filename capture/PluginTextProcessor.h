#pragma once

#include <memory>
#include <optional>
#include <string>

namespace tessaly {

struct PluginObject;  // a plug-in's descriptor, defined by the plug-in runtime

// What the write-back needs of the plug-in runtime: run one plug-in over a text. The runtime
// installs its processor at start-up; until then no plug-in produces anything.
class PluginTextProcessor {
public:
    virtual ~PluginTextProcessor() = default;

    // The plug-in's output text; nullopt or empty when it produced none. Runs synchronously.
    virtual std::optional<std::string> processText(const std::string& text, const PluginObject& plugin) = 0;

    static PluginTextProcessor& shared();
    static void install(std::unique_ptr<PluginTextProcessor> processor);
};

}  // namespace tessaly
