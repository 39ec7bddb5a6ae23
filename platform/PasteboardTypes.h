#pragma once

// The clipboard's vocabulary, shared by the clipboard layer, the clip store's representation of a
// clip and the capture. No Qt here.

#include "core/Bytes.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::platform {

// The private type written beside every clip we put on the clipboard; its value is the clip's hash.
inline constexpr char kHashPasteboardType[] = "com.tessaly.hash";

// Types a clip is offered under.
inline constexpr const char* kPasteboardTypeText = "text/plain";  // UTF-8
inline constexpr const char* kPasteboardTypePng = "image/png";
inline constexpr const char* kPasteboardTypeTiff = "image/tiff";
inline constexpr const char* kPasteboardTypeJpeg = "image/jpeg";
inline constexpr const char* kPasteboardTypeGif = "image/gif";
inline constexpr const char* kPasteboardTypeFileUrl = "text/uri-list";

// One offered representation: a MIME type and its bytes (text is UTF-8).
struct PasteboardItem {
    std::string type;
    Bytes data;
    bool operator==(const PasteboardItem&) const = default;
};

struct PasteboardImage {
    std::string type;  // the MIME type it was offered under, e.g. "image/png"
    Bytes data;        // encoded as offered, not decoded
    bool operator==(const PasteboardImage&) const = default;
};

// What the clipboard offered at one change: the values the capture reads.
struct PasteboardContents {
    std::int64_t changeCount = 0;
    bool hasItems = false;                     // false when nobody owns the clipboard or nothing is offered
    std::vector<std::filesystem::path> files;  // local files of the offered file URLs, in order
    std::optional<PasteboardImage> image;      // the first offered image type that can be decoded
    std::optional<std::string> string;         // the offered text, UTF-8
    std::optional<std::string> hash;           // the "com.tessaly.hash" value as offered (unchecked)
    bool operator==(const PasteboardContents&) const = default;
};

// What to write to the clipboard: the items, and the clip hash offered under kHashPasteboardType.
struct PasteboardWriting {
    std::vector<PasteboardItem> items;
    std::optional<std::string> hash;
    bool operator==(const PasteboardWriting&) const = default;
};

}  // namespace tessaly::platform
