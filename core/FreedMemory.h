#pragma once

#include <cstddef>

namespace tessaly {

// Work on a copy of this many bytes or more gives the memory it freed back to the system.
inline constexpr std::size_t kBigCopyBytes = 1024 * 1024;

// The C library keeps freed heap memory for later use; after a copy of many megabytes has been
// read, stored and indexed that would leave the process as large as its peak until it ends.
void releaseFreedMemory();

// Called once at start-up: blocks of a megabyte or more (a copy's text, its file's bytes, an
// image's pixels) get pages of their own that go back to the system when they are freed. Without
// it the C library raises that limit after the first big block and later big copies stay in
// heaps that trimming cannot shrink (those of the capture and index threads).
void returnBigBlocksWhenFreed();

// releaseFreedMemory() when `bytes` is at least kBigCopyBytes.
void releaseFreedMemoryAfter(std::size_t bytes);

}  // namespace tessaly
