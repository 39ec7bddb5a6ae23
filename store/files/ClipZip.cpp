#include "store/files/ClipZip.h"

#include <spdlog/spdlog.h>
#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace tessaly::clip_zip {
namespace {

constexpr mode_t kZipMode = 0600;

bool writeWith(const std::string& zipPath, const std::string& entryName,
               const std::function<zip_source_t*(zip_t*)>& makeSource) {
    int error = 0;
    zip_t* archive = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        spdlog::error("cannot open zip copy ({})", error);
        return false;
    }
    zip_source_t* source = makeSource(archive);
    const zip_int64_t index =
        source ? zip_file_add(archive, entryName.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
        // A successful zip_file_add hands the source over to the archive; after a failure it still
        // belongs to this function.
        if (source) zip_source_free(source);
        spdlog::error("cannot add the zip entry: {}", zip_strerror(archive));
        zip_discard(archive);
        return false;
    }
    // The source is read and the archive written inside zip_close. When that fails the archive
    // stays open, so its error text is fetched first and zip_discard then releases the handle.
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0 ||
        zip_close(archive) != 0) {
        spdlog::error("cannot write the zip copy: {}", zip_strerror(archive));
        zip_discard(archive);
        return false;
    }
    // The copy holds the clip's content: as private as the content file. libzip keeps an existing
    // archive's mode when it rewrites it, so only a new archive needs this.
    ::chmod(zipPath.c_str(), kZipMode);
    return true;
}

}  // namespace

bool writeSingleEntry(const std::string& zipPath, const std::string& entryName, const Bytes& content) {
    // The bytes stay alive until zip_close has read them.
    return writeWith(zipPath, entryName,
                     [&](zip_t* archive) { return zip_source_buffer(archive, content.data(), content.size(), 0); });
}

bool extractEntries(const std::string& zipPath, const std::string& targetPath, std::uint64_t maxBytes) {
    int error = 0;
    zip_t* archive = zip_open(zipPath.c_str(), ZIP_RDONLY, &error);
    if (!archive) return false;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    bool good = count > 0;
    std::vector<char> buffer(64 * 1024);
    std::uint64_t expanded = 0;  // what the archive claims to hold is not trusted: its data is counted
    for (zip_int64_t index = 0; good && index < count; ++index) {
        zip_file_t* entry = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
        const int fd = ::open(targetPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kZipMode);
        good = entry && fd >= 0;
        while (good) {
            const zip_int64_t got = zip_fread(entry, buffer.data(), buffer.size());
            if (got < 0) good = false;
            if (got <= 0) break;
            expanded += static_cast<std::uint64_t>(got);
            if (expanded > maxBytes) {
                good = false;
                break;
            }
            const char* data = buffer.data();
            for (auto left = static_cast<std::size_t>(got); good && left > 0;) {
                const ssize_t written = ::write(fd, data, left);
                good = written > 0;
                if (good) {
                    data += written;
                    left -= static_cast<std::size_t>(written);
                }
            }
        }
        if (fd >= 0 && ::close(fd) != 0) good = false;
        if (entry && zip_fclose(entry) != 0) good = false;
    }
    zip_discard(archive);
    return good;
}

}  // namespace tessaly::clip_zip
