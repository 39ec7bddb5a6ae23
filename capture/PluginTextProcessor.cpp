/*
 * Keeps the process-wide text processor in a replaceable slot that is first filled with a fallback
 * giving nullopt for every text, until install() puts another in its place.
 */
#include "capture/PluginTextProcessor.h"

#include "core/Replaceable.h"

#include <spdlog/spdlog.h>

namespace tessaly {

namespace {

class NoPluginRuntime final : public PluginTextProcessor {
public:
    std::optional<std::string> processText(const std::string&, const PluginObject&) override {
        // On nullopt the write-back returns before it writes, so the clipboard keeps its contents.
        spdlog::warn("Plug-ins: no plug-in runtime is running; the text is left alone");
        return std::nullopt;
    }
};

Replaceable<PluginTextProcessor>& slot() {
    static Replaceable<PluginTextProcessor> instance([] { return std::make_unique<NoPluginRuntime>(); });
    return instance;
}

}  // namespace

PluginTextProcessor& PluginTextProcessor::shared() { return slot().get(); }
void PluginTextProcessor::install(std::unique_ptr<PluginTextProcessor> processor) {
    slot().install(std::move(processor));
}

}  // namespace tessaly
