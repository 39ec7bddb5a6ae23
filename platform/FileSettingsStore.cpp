#include "core/Replaceable.h"
#include "platform/Files.h"
#include "platform/SettingsJson.h"
#include "platform/memory/MemorySettingsStore.h"

#include <spdlog/spdlog.h>

#include <pwd.h>
#include <unistd.h>
#include <cstdlib>

namespace tessaly::platform {

namespace {

// An empty HOME counts as unset; the user database comes next and the root folder last.
std::filesystem::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

// The stored values; a missing file is empty, and so is one that cannot be read or parsed (with a
// warning; it is left as it is until the next write replaces it).
SettingDictionary loadSettings(const std::filesystem::path& file) {
    try {
        const auto content = readFileIfExists(file);
        if (!content) return {};
        const auto json = nlohmann::json::parse(content->begin(), content->end());
        if (!json.is_object()) throw std::runtime_error("the file holds no JSON object");
        SettingDictionary values;
        for (const auto& [key, item] : json.items()) values.emplace(key, decodeSetting(item));
        return values;
    } catch (const std::exception& e) {
        // The next write replaces it: what it held is kept beside it for the user (or us) to look at.
        std::filesystem::path aside = file;
        aside += ".damaged";
        std::error_code error;
        if (std::filesystem::is_regular_file(file, error)) {
            std::filesystem::copy_file(file, aside, std::filesystem::copy_options::overwrite_existing, error);
            if (!error) {
                std::filesystem::permissions(aside,
                                             std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                             std::filesystem::perm_options::replace, error);
            }
        }
        if (!error) {
            spdlog::warn("settings file {} cannot be read ({}); it is kept as {} and the settings start empty",
                         file.string(), e.what(), aside.string());
        } else {
            spdlog::warn("settings file {} cannot be read, starting with empty settings: {}", file.string(), e.what());
        }
        return {};
    }
}

class FileSettingsStore final : public MemorySettingsStore {
public:
    // The base is initialized first, so the file is read before its path is moved into file_.
    explicit FileSettingsStore(std::filesystem::path file)
        : MemorySettingsStore(loadSettings(file)), file_(std::move(file)) {
        // It holds the last clip's hash: older releases wrote it readable by everyone.
        std::error_code ignored;
        if (std::filesystem::is_regular_file(file_, ignored)) {
            std::filesystem::permissions(file_,
                                         std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::replace, ignored);
        }
    }

protected:
    void persist(const SettingDictionary& values) override {
        auto json = nlohmann::json::object();
        for (const auto& [key, value] : values) json[key] = encodeSetting(value);
        try {
            // Our own folder holds the installation's key files too: the user's alone, whoever made it.
            if (file_.parent_path() == configFolder()) {
                createPrivateFolder(file_.parent_path());
            } else {
                std::filesystem::create_directories(file_.parent_path());
            }
            writeFileAtomically(file_, json.dump(2), 0600);
        } catch (const std::exception& e) {
            spdlog::error("cannot save settings to {}: {}", file_.string(), e.what());
        }
    }

private:
    std::filesystem::path file_;
};

Replaceable<SettingsStore>& settingsSlot() {
    // Being local to the function, the slot is constructed on first use, even if that comes from
    // another static's constructor.
    static Replaceable<SettingsStore> slot([] { return makeFileSettingsStore(defaultSettingsFile()); });
    return slot;
}

}  // namespace

std::filesystem::path configFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is invalid and ignored, as XDG prescribes.
    const std::filesystem::path base = xdg && *xdg == '/' ? std::filesystem::path(xdg) : homeFolder() / ".config";
    return base / "Tessaly";
}

std::filesystem::path defaultSettingsFile() { return configFolder() / "settings.json"; }

std::unique_ptr<SettingsStore> makeFileSettingsStore(std::filesystem::path file) {
    return std::make_unique<FileSettingsStore>(std::move(file));
}

SettingsStore& SettingsStore::shared() { return settingsSlot().get(); }
void SettingsStore::install(std::unique_ptr<SettingsStore> store) { settingsSlot().install(std::move(store)); }

}  // namespace tessaly::platform
