#pragma once

#include <cstddef>

namespace tessaly {

// Work on a copy of this many bytes or more gives the memory it freed back to the system.
inline constexpr std::size_t kBigCopyBytes = 1024 * 1024;

// The C library keeps freed heap memory for later use; after a copy of many megabytes has been
// read, stored and indexed that would leave the process as large as its peak until it ends.
void releaseFreedMemory();

// releaseFreedMemory() when `bytes` is at least kBigCopyBytes.
void releaseFreedMemoryAfter(std::size_t bytes);

}  // namespace tessaly
