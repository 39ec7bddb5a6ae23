#pragma once

#include <cstdint>

#include "core/Bytes.h"

namespace tessaly::detail {

// Walks the object table of a binary property list without building it and
// answers whether it is safe to hand to the parser: a sound trailer and offset
// table, every reference in range, no reference cycle, containers nested at
// most `maxDepth` deep, at most `maxObjects` values and `maxBytes` bytes of
// strings and data once shared references are expanded, no string holding
// U+0000 and no integer wider than 64 bits. The parser recurses once per
// nesting level and copies shared objects, so without this check a small file
// can exhaust the stack or the memory.
bool binaryPlistShapeIsSafe(const Bytes& bytes, int maxDepth, std::uint64_t maxObjects, std::uint64_t maxBytes);

}  // namespace tessaly::detail
