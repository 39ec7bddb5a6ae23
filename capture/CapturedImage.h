#pragma once

#include "core/Bytes.h"
#include "platform/desktop/Pasteboard.h"

#include <optional>

namespace tessaly {

// A copied image as the clip stores it: TIFF with LZW compression. The encoding depends only on
// the pixels (no text, fixed resolution), so the same image always gives the same bytes and
// therefore the same clip hash. nullopt when the bytes cannot be decoded or encoded.
std::optional<Bytes> capturedImageTiff(const platform::PasteboardImage& image);

}  // namespace tessaly
