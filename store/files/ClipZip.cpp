#include "store/files/ClipZip.h"

#include <spdlog/spdlog.h>
#include <zip.h>

#include <sys/stat.h>
#include <functional>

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
        if (source) zip_source_free(source);
        spdlog::error("cannot add the zip entry: {}", zip_strerror(archive));
        zip_discard(archive);
        return false;
    }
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

}  // namespace tessaly::clip_zip
