/*
 * Turns the summary of an inspected package into the next step of an install and words the dialogs
 * for two of those steps, keeping no state.
 */
#include "plugins/PackageInstallStep.h"

namespace tessaly {

namespace {

std::string shownVersion(const std::string& version) { return version.empty() ? "（未标明）" : version; }

// A package without a name is shown by its bundle id, so the quotes are not left empty.
std::string shownName(const PluginManager::PackageSummary& summary) {
    return "“" + (summary.name.empty() ? summary.bundleId : summary.name) + "”";
}

}  // namespace

PackageInstallStep nextInstallStep(const PluginManager::PackageSummary& summary) {
    if (summary.result != 0) return PackageInstallStep::Install;  // the install reports what is wrong
    // Tested before the installed version: a user plug-in can share a built-in one's bundle id,
    // and the refusal must win then.
    if (summary.builtIn) return PackageInstallStep::RefuseBuiltIn;
    if (summary.installedVersion) return PackageInstallStep::AskToReplace;
    return PackageInstallStep::Install;
}

PackageQuestion replaceQuestion(const PluginManager::PackageSummary& summary) {
    return {"替换插件", shownName(summary) + "已经安装。要用这个包替换它吗？",
            "已安装的版本：" + shownVersion(summary.installedVersion.value_or("")) + "\n包里的版本：" +
                shownVersion(summary.version)};
}

PackageQuestion builtInRefusal(const PluginManager::PackageSummary& summary) {
    return {"不能替换内置插件", shownName(summary) + "是内置插件，不能被替换。",
            "这个包的标识与内置插件相同，没有安装。"};
}

}  // namespace tessaly
