/*
 * Turns a clip record and its already gathered sources into what goes on the pasteboard.
 * contentEntry picks at most one item from the start of the type string, and
 * pasteboardRepresentation adds the hash whether or not an item came out.
 */
#include "store/history/PasteboardRepresentation.h"

#include "core/ClipText.h"
#include "core/Utf8.h"
#include "store/settings/Utils.h"

namespace tessaly {
namespace {

using namespace platform;

// The format is judged from the bytes, not from the record's type string. A missing or
// unrecognised format equals none of the names and falls through to TIFF.
const char* imageType(const std::optional<Bytes>& content) {
    const auto format = content ? Utils::typeFromImageData(*content) : std::nullopt;
    if (format == "png") return kPasteboardTypePng;
    if (format == "jpg") return kPasteboardTypeJpeg;
    if (format == "gif") return kPasteboardTypeGif;
    return kPasteboardTypeTiff;
}

std::optional<platform::PasteboardItem> contentEntry(const HistoryModel& record, const PasteboardSources& sources) {
    // A null type becomes "", matches neither prefix and is handled as text.
    const std::string type = record.type().value_or("");
    if (type.starts_with("image")) {
        if (!sources.content) return std::nullopt;
        return platform::PasteboardItem{imageType(sources.content), *sources.content};
    }
    if (type.starts_with("file")) {
        if (!sources.previewLinkPath || sources.previewLinkPath->empty()) return std::nullopt;
        return platform::PasteboardItem{kPasteboardTypeFileUrl, toBytes(fileURL(*sources.previewLinkPath) + "\r\n")};
    }
    if (!sources.content) return std::nullopt;
    // Views the bytes in place without copying them, so it must not outlive sources.
    const std::string_view text(reinterpret_cast<const char*>(sources.content->data()), sources.content->size());
    if (!isValidUtf8(text)) return std::nullopt;
    return platform::PasteboardItem{kPasteboardTypeText, *sources.content};
}

}  // namespace

platform::PasteboardWriting pasteboardRepresentation(const HistoryModel& record, const PasteboardSources& sources) {
    platform::PasteboardWriting writing;
    if (auto item = contentEntry(record, sources)) writing.items.push_back(std::move(*item));
    writing.hash = record.file_hash().value_or("");
    return writing;
}

}  // namespace tessaly
