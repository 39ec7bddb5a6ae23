#pragma once

#include "core/Bytes.h"

#include <optional>
#include <string>

namespace tessaly {

// Base64 text of a small JPEG thumbnail of the image bytes: about 40 pixels high and at most 120
// wide; nullopt when the bytes are not a readable image.
std::optional<std::string> imageBase64StringFromData(const Bytes& imageBytes);

}  // namespace tessaly
