/*
 * Collects archive entries in memory and writes them to disk as one zip file, so tests can make
 * plug-in packages on the fly. The adding methods return the builder itself, so a test chains them
 * and ends with write(), which leaves the builder unchanged. manifest() supplies the info.lua text
 * that a package or a plug-in folder needs.
 */
#pragma once

#include <zip.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tessaly::test {

// Writes a zip archive entry by entry, in the given order: a name ending in "/" is a folder.
class PackageBuilder {
public:
    PackageBuilder& folder(std::string name) {
        entries_.emplace_back(std::move(name), std::string());
        return *this;
    }
    PackageBuilder& file(std::string name, std::string content) {
        entries_.emplace_back(std::move(name), std::move(content));
        return *this;
    }
    // Every file entry is written without compression from here on.
    PackageBuilder& stored() {
        stored_ = true;
        return *this;
    }
    // Payload/, Payload/<folder>/, info.lua and main.lua.
    PackageBuilder& plugin(const std::string& folderName, const std::string& info, const std::string& main) {
        // One Payload/ entry serves all plug-ins of a package: adding the same folder twice makes
        // zip_dir_add() fail, and write() would return false.
        if (!hasPayload_) folder("Payload/");
        hasPayload_ = true;
        folder("Payload/" + folderName + "/");
        file("Payload/" + folderName + "/info.lua", info);
        return file("Payload/" + folderName + "/main.lua", main);
    }

    bool write(const std::filesystem::path& path) const {
        int error = 0;
        zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!archive) return false;
        for (const auto& [name, content] : entries_) {
            if (!name.empty() && name.back() == '/') {
                if (zip_dir_add(archive, name.substr(0, name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8) < 0) return false;
                continue;
            }
            // The final 0 leaves the bytes owned by entries_. libzip may read them as late as
            // zip_close(), so the loop binds references to the stored strings instead of copying
            // them into locals.
            zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
            const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            if (index < 0) {
                zip_source_free(source);
                return false;
            }
            if (stored_ && zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0)
                return false;
        }
        return zip_close(archive) == 0;
    }

private:
    std::vector<std::pair<std::string, std::string>> entries_;
    bool hasPayload_ = false;
    // Read in write() for each file entry, so one stored() call also covers files added before it.
    bool stored_ = false;
};

// The values go between double quotes unescaped, so they must hold no quote, backslash or line
// break. The text ends in a line break, so a caller can append further fields.
inline std::string manifest(const std::string& bundleId, const std::string& version = "1.0",
                            const std::string& name = "Test") {
    return "plugin_name = \"" + name + "\"\nplugin_version = \"" + version + "\"\nplugin_bundle_id = \"" + bundleId +
           "\"\n";
}

}  // namespace tessaly::test
