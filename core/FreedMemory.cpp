/*
 * Steers glibc's allocator so that freed memory returns to the system; with another C library
 * these functions have no effect.
 */
#include "core/FreedMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tessaly {

void releaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void returnBigBlocksWhenFreed() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kBigCopyBytes));
#endif
}

void releaseFreedMemoryAfter(std::size_t bytes) {
    if (bytes >= kBigCopyBytes) releaseFreedMemory();
}

}  // namespace tessaly
