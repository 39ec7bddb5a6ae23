#pragma once

#include <optional>

#include "core/Bytes.h"
#include "core/plist/PlistValue.h"

namespace tessaly {

// Keyed archives: a binary property list {"$archiver": "NSKeyedArchiver",
// "$version": 100000, "$top": {"root": UID}, "$objects": ["$null", ...]}.
// Numbers, strings and data are stored as plain values in "$objects"; arrays
// and dictionaries as objects of class NSArray / NSDictionary whose
// "NS.objects" (and "NS.keys") reference their members by UID.

// The archive of `object`, or nullopt when it holds a UID or cannot be encoded
// (see encodeBinaryPlist).
std::optional<Bytes> archive(const PlistValue& object);

// The root object of a keyed archive, or nullopt for anything unexpected: not a
// binary property list, another archiver or version, no root, a UID out of
// range, a reference cycle, a nil root or member, or an object of a class
// other than the (mutable) array, dictionary, string and data classes.
std::optional<PlistValue> unarchive(const Bytes& bytes);

}  // namespace tessaly
