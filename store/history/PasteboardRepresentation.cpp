#include "store/PasteboardRepresentation.h"

#include "store/ClipText.h"
#include "store/Utf8Check.h"
#include "store/Utils.h"

namespace tessaly {
namespace {

const char* imageType(const std::optional<Bytes>& content) {
    const auto format = content ? Utils::typeFromImageData(*content) : std::nullopt;
    if (format == "png") return kPasteboardTypePng;
    if (format == "jpg") return kPasteboardTypeJpeg;
    if (format == "gif") return kPasteboardTypeGif;
    return kPasteboardTypeTiff;
}

std::optional<PasteboardEntry> contentEntry(const HistoryModel& record, const PasteboardSources& sources) {
    const std::string type = record.type().value_or("");
    if (type.starts_with("image")) {
        if (!sources.content) return std::nullopt;
        return PasteboardEntry{imageType(sources.content), *sources.content};
    }
    if (type.starts_with("file")) {
        if (!sources.previewLinkPath || sources.previewLinkPath->empty()) return std::nullopt;
        return PasteboardEntry{kPasteboardTypeFileUrl, toBytes(fileURL(*sources.previewLinkPath) + "\r\n")};
    }
    if (!sources.content) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(sources.content->data()), sources.content->size());
    if (!isValidUtf8(text)) return std::nullopt;
    return PasteboardEntry{kPasteboardTypeText, *sources.content};
}

}  // namespace

std::vector<PasteboardEntry> pasteboardRepresentation(const HistoryModel& record, const PasteboardSources& sources) {
    std::vector<PasteboardEntry> entries;
    if (auto entry = contentEntry(record, sources)) entries.push_back(std::move(*entry));
    entries.push_back({kPasteboardTypeClipHash, toBytes(record.file_hash().value_or(""))});
    return entries;
}

}  // namespace tessaly
