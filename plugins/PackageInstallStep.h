#pragma once

#include "plugins/PluginManager.h"

#include <string>

namespace tessaly {

// What adding a package file does once its manifest is read: install it, ask the user first
// because it replaces an installed plug-in, or refuse it because it names a built-in one.
enum class PackageInstallStep { Install, AskToReplace, RefuseBuiltIn };

PackageInstallStep nextInstallStep(const PluginManager::PackageSummary& summary);

// The texts of the question and of the refusal: both versions, named as the user sees them.
struct PackageQuestion {
    std::string title;
    std::string text;
    std::string details;
};
PackageQuestion replaceQuestion(const PluginManager::PackageSummary& summary);
PackageQuestion builtInRefusal(const PluginManager::PackageSummary& summary);

}  // namespace tessaly
