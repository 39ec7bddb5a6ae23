/*
 * Exports a clip to the Downloads folder. A plan is made first, giving the file name and, for a
 * TIFF image, new JPEG bytes; then the preview link is made, and the planned bytes or the link's
 * content are written under that name. A clip that lacks a usable hash, type, name or content ends
 * the export without a file. Exceptions during the writing are logged and go no further.
 */
#include "store/files/ClipFileManager.h"

#include "core/Hash.h"
#include "platform/Files.h"
#include "store/paths/DownloadsFolder.h"
#include "store/paths/PathHelper.h"
#include "store/settings/Utils.h"

#include <spdlog/spdlog.h>
#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <filesystem>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// Other users may read an export, unlike the content files, which are written with mode 0600.
constexpr mode_t kExportMode = 0644;
constexpr int kJpegQuality = 90;  // compression factor 0.9

std::optional<Bytes> jpegFromImage(const Bytes& image) {
    // The size is passed to Qt as an int, so a larger one would not survive the cast.
    if (image.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    QImage decoded;
    if (!decoded.loadFromData(image.data(), static_cast<int>(image.size()))) return std::nullopt;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // JPEG has no transparency, so the image is first brought to a format without an alpha
    // channel.
    if (!decoded.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", kJpegQuality)) return std::nullopt;
    return Bytes(jpeg.begin(), jpeg.end());
}

// What an export writes: its name in the Downloads folder and, for a re-encoded image, its bytes
// (otherwise the preview link's file is copied).
struct ExportPlan {
    std::string name;
    std::optional<Bytes> bytes;
};

// Needs a record with hash and type, which save tests before the call; both are dereferenced at
// once.
std::optional<ExportPlan> planExport(ClipFileManager& files, const HistoryModel& record) {
    const std::string& hash = *record.file_hash();
    const std::string& type = *record.type();
    if (type.starts_with("image")) {
        const auto content = files.getDataWithMd5(hash);
        // The extension comes from the bytes, not from the record's type. A PNG gives "<hash>.png"
        // and no bytes, so its file is copied unchanged; an unknown format ends the export.
        const auto format = content ? Utils::typeFromImageData(*content) : std::nullopt;
        if (!format) return std::nullopt;
        if (*format != "tiff") return ExportPlan{hash + "." + *format, std::nullopt};
        auto jpeg = jpegFromImage(*content);
        if (!jpeg) return std::nullopt;
        return ExportPlan{hash + ".jpg", std::move(jpeg)};
    }
    if (type.starts_with("file")) {
        // The name is joined to the folder as it stands, so it must be one path component;
        // "../a.txt" would lead out of the folder.
        if (!record.file_name() || !PathHelper::isSinglePathComponent(*record.file_name())) return std::nullopt;
        return ExportPlan{*record.file_name(), std::nullopt};
    }
    if (type.starts_with("text")) return ExportPlan{hash + ".txt", std::nullopt};
    return std::nullopt;
}

}  // namespace

void ClipFileManager::save(const HistoryModel& record) {
    if (!record.file_hash() || !isClipHash(*record.file_hash()) || !record.type()) return;
    auto plan = planExport(*this, record);
    if (!plan) return;
    // Needed for a re-encoded image too: without a link nothing is exported.
    const auto link = makePreviewLink(record);
    if (!link) return;

    const fs::path folder = downloadsFolder();
    const fs::path destination = folder / plan->name;
    try {
        // A file that already has this name keeps its content, whatever that is.
        if (!isExist(destination.string())) {
            fs::create_directories(folder);
            if (!plan->bytes) plan->bytes = platform::readFileIfExists(*link);
            if (plan->bytes) {
                const std::string_view content(reinterpret_cast<const char*>(plan->bytes->data()), plan->bytes->size());
                // Keep covers a file that appears between the test above and this write.
                platform::writeFileAtomically(destination, content, kExportMode, platform::ExistingFile::Keep);
            }
        }
        std::error_code ignored;
        // Done for a file that was there before as well, so repeating an export makes it the
        // newest by modification time.
        if (fs::exists(destination, ignored))
            fs::last_write_time(destination, fs::file_time_type::clock::now(), ignored);
    } catch (const std::exception& error) {
        spdlog::error("cannot export a clip: {}", error.what());
    }
}

}  // namespace tessaly
