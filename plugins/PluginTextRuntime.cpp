/*
 * Adapts PluginManager to the text processor interface, so that code using the interface needs no
 * manager. Listings are copied out of the manager, and runs are passed straight to it.
 */
#include "plugins/PluginTextRuntime.h"

#include "capture/PluginTextProcessor.h"
#include "plugins/PluginManager.h"

namespace tessaly {

namespace {

class ManagerTextProcessor final : public PluginTextProcessor {
public:
    // Keeps a reference only, so the manager must outlive the installed processor.
    explicit ManagerTextProcessor(PluginManager& manager) : manager_(manager) {}

    std::vector<PluginListing> listPlugins() override {
        std::vector<PluginListing> listings;
        for (auto& [bundleId, object] : manager_.listPlugins()) {
            PluginListing listing;
            listing.bundleId = bundleId;
            listing.name = object.plugin_name.value_or("");
            listing.description = object.plugin_desc.value_or("");
            listing.count = object.count;
            // A copy of the descriptor, not a live record, so a listing may be kept across a
            // reload.
            listing.plugin = std::make_shared<const PluginObject>(object);
            listings.push_back(std::move(listing));
        }
        return listings;
    }

    std::optional<std::string> processText(const std::string& text, const PluginObject& plugin) override {
        return manager_.processText(text, plugin);
    }

private:
    PluginManager& manager_;
};

}  // namespace

void installPluginTextProcessor(PluginManager& manager) {
    PluginTextProcessor::install(std::make_unique<ManagerTextProcessor>(manager));
}

}  // namespace tessaly
