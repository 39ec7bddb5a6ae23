#pragma once

#include "core/Bytes.h"
#include "platform/PasteboardTypes.h"
#include "store/history/HistoryModel.h"

#include <optional>
#include <string>
#include <vector>

namespace tessaly {

// What the representation is made of: the clip's content file and its preview link.
struct PasteboardSources {
    std::optional<Bytes> content;                // bytes of files/<hash>; nullopt when missing
    std::optional<std::string> previewLinkPath;  // the hard link in previews/ (file clips)
};

// What to write for a clip: at most one content item by kind, and the clip hash.
//   image: PNG, JPEG and GIF bytes under their own types, TIFF and unknown bytes as TIFF;
//   file:  the preview link's file URL;
//   other: the content as UTF-8 text (left out when it is not valid UTF-8).
// A content item whose value is missing is left out; the hash is always there.
platform::PasteboardWriting pasteboardRepresentation(const HistoryModel& record, const PasteboardSources& sources);

}  // namespace tessaly
