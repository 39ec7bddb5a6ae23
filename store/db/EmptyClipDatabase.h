#pragma once

#include "core/Bytes.h"

#include <filesystem>
#include <system_error>

namespace tessaly {

// Makes a new clip database at `path` (which must not exist), keyed with the passphrase, with the
// History table, its unique index and the full-text tables: where a damaged database's rows go
// when there is no backup to put them into. Answers the error when it could not be made (the
// half-made file is removed then).
std::error_code makeEmptyClipDatabase(const std::filesystem::path& path, const Bytes& passphrase);

// Whether the file opens with the passphrase as a clip database (it has a History table).
bool opensAsClipDatabase(const std::filesystem::path& path, const Bytes& passphrase);

}  // namespace tessaly
