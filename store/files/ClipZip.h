#pragma once

#include "core/Bytes.h"

#include <string>

namespace tessaly::clip_zip {

// Makes the archive at zipPath hold exactly one deflated entry named entryName, creating the
// archive when missing and dropping every other entry. libzip writes a temporary file and moves
// it into place, so a reader never sees half an archive. False when the writer fails.
bool writeSingleEntry(const std::string& zipPath, const std::string& entryName, const Bytes& content);

}  // namespace tessaly::clip_zip
