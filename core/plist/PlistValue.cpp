/*
 * Looks up a dictionary member without copying it; the returned pointer refers into the dictionary
 * itself.
 */
#include "core/plist/PlistValue.h"

namespace tessaly {

const PlistValue* PlistValue::find(std::string_view key) const {
    const Dictionary* members = dictionary();
    if (members == nullptr) return nullptr;
    auto it = members->find(key);
    return it == members->end() ? nullptr : &it->second;
}

}  // namespace tessaly
