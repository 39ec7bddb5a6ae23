/*
 * Opens a zip archive read-only and walks its entries in index order, writing each accepted one
 * below the destination folder. An entry passes the name, path length and kind checks before
 * anything is created for it; a refused entry is logged and skipped, and the walk goes on. One
 * byte count runs across all entries and stops the whole walk once it passes the limit. After the
 * loop the archive handle is released by either a close or a discard.
 */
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

int unzip_package(const std::string& archivePath, const std::string& destination) {
    int error = 0;
    zip_t* archive = zip_open(archivePath.c_str(), ZIP_RDONLY, &error);
    if (!archive) {
        zip_error_t details;
        // zip_open reports only a number, so an error object is built from it to get the text. The
        // text belongs to that object and must be logged before zip_error_fini.
        zip_error_init_with_code(&details, error);
        spdlog::warn("Plug-ins: cannot open the package archive: {}", zip_error_strerror(&details));
        zip_error_fini(&details);
        return 1;
    }
    std::uint64_t unpacked = 0;
    bool overLimit = false;
    for (zip_int64_t index = 0; index < zip_get_num_entries(archive, 0) && !overLimit; ++index) {
        zip_stat_t info;
        zip_stat_init(&info);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &info) != 0 || !info.name) continue;
        const std::string_view name(info.name);
        const std::string target = destination + "/" + info.name;
        if (!isSafeName(name) || target.size() > kMaxPathBytes ||
            !isFolderOrRegularFile(archive, static_cast<zip_uint64_t>(index))) {
            spdlog::warn("Plug-ins: package entry {} skipped (unsafe name or kind)", index);
            continue;
        }
        if (name.back() == '/') {
            // A folder that is already there is fine, so a repeated folder entry does no harm.
            if (::mkdir(target.c_str(), 0755) != 0 && errno != EEXIST)
                spdlog::warn("Plug-ins: cannot make a package folder: {}", std::strerror(errno));
            continue;
        }
        // The entry is closed at the end of each turn of the loop, thus before the archive itself
        // is closed or discarded.
        std::unique_ptr<zip_file_t, Closer> entry(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
        if (!entry) {
            spdlog::warn("Plug-ins: cannot read package entry {}", index);
            continue;
        }
        // The folder is fresh and ours: a name seen twice, or a link, is not followed.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            spdlog::warn("Plug-ins: cannot write package entry {}: {}", index, std::strerror(errno));
            continue;
        }
        char buffer[16384];
        for (;;) {
            const zip_int64_t got = zip_fread(entry.get(), buffer, sizeof buffer);
            if (got <= 0) break;
            // Counts the bytes really unpacked, not the size the archive declares. The check comes
            // before the write, so the block that passes the limit is not written; exactly 64 MiB
            // in total is still accepted.
            unpacked += static_cast<std::uint64_t>(got);
            if (unpacked > kMaxUnpackedBytes) {
                overLimit = true;
                break;
            }
            if (::write(fd, buffer, static_cast<std::size_t>(got)) != got) break;
        }
        ::close(fd);
    }
    if (overLimit) {
        spdlog::warn("Plug-ins: the package unpacks to more than {} bytes", kMaxUnpackedBytes);
        zip_discard(archive);
        return 1;
    }
    if (zip_close(archive) != 0) {
        spdlog::warn("Plug-ins: cannot close the package archive");
        // A failed zip_close leaves the handle allocated, so it still has to be discarded.
        zip_discard(archive);
        return 1;
    }
    return 0;
}

}  // namespace tessaly::plugins
