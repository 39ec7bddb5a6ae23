#include "plugins/runtime/PackageUnzip.h"

#include <spdlog/spdlog.h>
#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

namespace tessaly::plugins {

namespace {

// The limit is for the joined path, destination and slash included, not for the entry's name
// alone.
constexpr std::size_t kMaxPathBytes = 2047;

// Splits the name at "/" and compares whole components, so "a/../b" is refused while "a..b/c"
// passes. An empty name is refused here, which is what lets the caller look at the last character
// afterwards.
bool isSafeName(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        // For the last component find gives npos, which min turns into the end of the name; start
        // then becomes size + 1 and ends the loop.
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

// Unix archives tell the kind of an entry in its external attributes; a link or a device is refused.
bool isFolderOrRegularFile(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
    if (system != ZIP_OPSYS_UNIX) return true;
    // For Unix the upper 16 bits hold the file mode: 0x81A40000 gives octal 100644, a regular
    // file, and 0xA1FF0000 gives 120777, a symbolic link, which is refused. A kind of 0 means that
    // only permission bits were stored, and is accepted.
    const mode_t mode = static_cast<mode_t>(attributes >> 16);
    const mode_t kind = mode & S_IFMT;
    return kind == 0 || kind == S_IFREG || kind == S_IFDIR;
}

struct Closer {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

namespace {

enum class Outcome { Written, Skipped, Failed };

// Copies one file entry into a new file at `target`. Written only when libzip read the entry whole
// (its CRC checked at the end of its data) and every byte of it reached the file.
Outcome writeEntry(zip_t* archive, zip_uint64_t index, const zip_stat_t& info, const std::string& target,
                   std::uint64_t& unpacked) {
    std::unique_ptr<zip_file_t, Closer> entry(zip_fopen_index(archive, index, 0));
    if (!entry) {
        spdlog::warn("Plug-ins: cannot read package entry {}: {}", index, zip_strerror(archive));
        return Outcome::Failed;
    }
    // The folder is fresh and ours: a name seen twice, or a link, is not followed.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        // A file listed before its folder is skipped, as folders come only from their own entries.
        const bool folderMissing = errno == ENOENT;
        spdlog::warn("Plug-ins: cannot write package entry {}: {}", index, std::strerror(errno));
        return folderMissing ? Outcome::Skipped : Outcome::Failed;
    }
    const bool sizeKnown = (info.valid & ZIP_STAT_SIZE) != 0;
    std::uint64_t copied = 0;
    bool whole = false;
    char buffer[16384];
    for (;;) {
        const zip_int64_t got = zip_fread(entry.get(), buffer, sizeof buffer);
        if (got < 0) {
            spdlog::warn("Plug-ins: package entry {} is damaged: {}", index, zip_file_strerror(entry.get()));
            break;
        }
        if (got == 0) {
            whole = !sizeKnown || copied == info.size;
            if (!whole) spdlog::warn("Plug-ins: package entry {} is shorter than it declares", index);
            break;
        }
        copied += static_cast<std::uint64_t>(got);
        unpacked += static_cast<std::uint64_t>(got);
        if (sizeKnown && copied > info.size) {
            spdlog::warn("Plug-ins: package entry {} is longer than it declares", index);
            break;
        }
        if (unpacked > kMaxUnpackedBytes) {
            spdlog::warn("Plug-ins: the package unpacks to more than {} bytes", kMaxUnpackedBytes);
            break;
        }
        if (::write(fd, buffer, static_cast<std::size_t>(got)) != got) {
            spdlog::warn("Plug-ins: cannot write package entry {}: {}", index, std::strerror(errno));
            break;
        }
    }
    const bool closed = ::close(fd) == 0;
    const bool checked = zip_fclose(entry.release()) == 0;
    return whole && closed && checked ? Outcome::Written : Outcome::Failed;
}

}  // namespace

int unzip_package(const std::string& archivePath, const std::string& destination) {
    int error = 0;
    zip_t* archive = zip_open(archivePath.c_str(), ZIP_RDONLY, &error);
    if (!archive) {
        zip_error_t details;
        zip_error_init_with_code(&details, error);
        spdlog::warn("Plug-ins: cannot open the package archive: {}", zip_error_strerror(&details));
        zip_error_fini(&details);
        return 1;
    }
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    if (entries < 0 || static_cast<std::uint64_t>(entries) > kMaxEntries) {
        spdlog::warn("Plug-ins: the package holds more than {} entries", kMaxEntries);
        zip_discard(archive);
        return 1;
    }
    std::uint64_t unpacked = 0;
    for (zip_int64_t index = 0; index < zip_get_num_entries(archive, 0); ++index) {
        const auto at = static_cast<zip_uint64_t>(index);
        zip_stat_t info;
        zip_stat_init(&info);
        if (zip_stat_index(archive, at, 0, &info) != 0 || !info.name) {
            spdlog::warn("Plug-ins: cannot read package entry {}", index);
            zip_discard(archive);
            return 1;
        }
        const std::string_view name(info.name);
        const std::string target = destination + "/" + info.name;
        if (!isSafeName(name) || target.size() > kMaxPathBytes || !isFolderOrRegularFile(archive, at)) {
            spdlog::warn("Plug-ins: package entry {} skipped (unsafe name or kind)", index);
            continue;
        }
        if (name.back() == '/') {
            if (::mkdir(target.c_str(), 0755) != 0 && errno != EEXIST)
                spdlog::warn("Plug-ins: cannot make a package folder: {}", std::strerror(errno));
            continue;
        }
        if (writeEntry(archive, at, info, target, unpacked) == Outcome::Failed) {
            zip_discard(archive);
            return 1;
        }
    }
    if (zip_close(archive) != 0) {
        spdlog::warn("Plug-ins: cannot close the package archive");
        zip_discard(archive);
        return 1;
    }
    return 0;
}

}  // namespace tessaly::plugins
