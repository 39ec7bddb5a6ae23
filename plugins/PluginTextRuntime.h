#pragma once

namespace tessaly {

class PluginManager;

// Makes the manager the process's plug-in text processor: the menus list its plug-ins and the
// write-back runs them. Called once at start-up.
void installPluginTextProcessor(PluginManager& manager);

}  // namespace tessaly
