#pragma once

#include "platform/desktop/Pasteboard.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::platform {

// Returns the bytes offered under a type, nothing when the type cannot be read.
using OfferedData = std::function<std::optional<Bytes>(const std::string& type)>;

// Reads what the capture needs from the offered types, asking only for the types it uses.
// changeCount is left 0 for the caller to fill in.
PasteboardContents readOfferedContents(const std::vector<std::string>& types, const OfferedData& data);

// The local files named by a "text/uri-list" (or "x-special/gnome-copied-files") value; other
// schemes, comments and the leading "copy"/"cut" line are skipped.
std::vector<std::filesystem::path> localFilesOfUriList(const Bytes& uriList);

}  // namespace tessaly::platform
