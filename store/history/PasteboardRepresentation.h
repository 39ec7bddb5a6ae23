#pragma once

#include "platform/Bytes.h"
#include "store/HistoryModel.h"

#include <optional>
#include <string>
#include <vector>

namespace tessaly {

// Types a clip is offered under on the clipboard.
inline constexpr const char* kPasteboardTypeText = "text/plain";  // UTF-8
inline constexpr const char* kPasteboardTypePng = "image/png";
inline constexpr const char* kPasteboardTypeTiff = "image/tiff";
inline constexpr const char* kPasteboardTypeJpeg = "image/jpeg";
inline constexpr const char* kPasteboardTypeGif = "image/gif";
inline constexpr const char* kPasteboardTypeFileUrl = "text/uri-list";
// Carries the clip hash, so that the capture recognises a copy the program wrote itself.
inline constexpr const char* kPasteboardTypeClipHash = "com.tessaly.hash";

struct PasteboardEntry {
    std::string type;
    Bytes data;
    bool operator==(const PasteboardEntry&) const = default;
};

// What the representation is made of: the clip's content file and its preview link.
struct PasteboardSources {
    std::optional<Bytes> content;              // bytes of files/<hash>; nullopt when missing
    std::optional<std::string> previewLinkPath;  // the hard link in previews/ (file clips)
};

// The entries to write for a clip, in order: one content entry by kind, then the clip hash.
//   image: PNG, JPEG and GIF bytes under their own types, TIFF and unknown bytes as TIFF;
//   file:  the preview link's file URL;
//   other: the content as UTF-8 text (left out when it is not valid UTF-8).
// A content entry whose value is missing is left out; the hash entry is always there.
std::vector<PasteboardEntry> pasteboardRepresentation(const HistoryModel& record, const PasteboardSources& sources);

}  // namespace tessaly
