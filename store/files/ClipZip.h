#pragma once

#include "core/Bytes.h"

#include <cstdint>
#include <limits>
#include <string>

namespace tessaly::clip_zip {

// Makes the archive at zipPath hold exactly one deflated entry named entryName, creating the
// archive when missing and dropping every other entry. libzip writes a temporary file and moves
// it into place, so a reader never sees half an archive. False when the writer fails.
bool writeSingleEntry(const std::string& zipPath, const std::string& entryName, const Bytes& content);

// Streams the data of each entry of the archive at zipPath into targetPath, one entry after the
// other, the file rewritten for each entry, so the last entry's data remains (a clip archive has
// one). False when the archive does not open, holds no entry, an entry cannot be read or
// written whole, or the entries together expand past maxBytes; targetPath may then hold part of
// an entry.
bool extractEntries(const std::string& zipPath, const std::string& targetPath,
                    std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max());

}  // namespace tessaly::clip_zip
