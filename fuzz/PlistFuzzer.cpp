// The binary property list and keyed archive readers: whatever they accept must write back, and
// what is written must read back to the same bytes once more.
#include "core/plist/BinaryPlist.h"
#include "core/plist/KeyedArchive.h"
#include "fuzz/FuzzInput.h"

#include <cstring>
#include <string>

using tessaly::fuzz::broken;

namespace {

using tessaly::PlistValue;

// Equal values, reals compared bit for bit (a NaN read back is the same NaN).
bool same(const PlistValue& a, const PlistValue& b) {
    if (a.kind() != b.kind()) return false;
    if (a.real()) return std::memcmp(a.real(), b.real(), sizeof(double)) == 0;
    if (const auto* items = a.array()) {
        if (items->size() != b.array()->size()) return false;
        for (std::size_t i = 0; i < items->size(); ++i) {
            if (!same((*items)[i], (*b.array())[i])) return false;
        }
        return true;
    }
    if (const auto* members = a.dictionary()) {
        if (members->size() != b.dictionary()->size()) return false;
        for (const auto& [key, value] : *members) {
            const PlistValue* other = b.find(key);
            if (!other || !same(value, *other)) return false;
        }
        return true;
    }
    return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tessaly::Bytes bytes(data, data + size);
    if (const auto value = tessaly::decodeBinaryPlist(bytes)) {
        const auto encoded = tessaly::encodeBinaryPlist(*value);
        if (!encoded) broken("a decoded property list does not encode");
        const auto again = tessaly::decodeBinaryPlist(*encoded);
        if (!again) broken("an encoded property list does not decode");
        if (!same(*again, *value)) broken("the property list round trip changes it");
    }
    if (const auto object = tessaly::unarchive(bytes)) {
        const auto archived = tessaly::archive(*object);
        if (!archived) broken("an unarchived object does not archive");
        const auto again = tessaly::unarchive(*archived);
        if (!again) broken("an archive we wrote does not read");
        if (!same(*again, *object)) broken("the keyed archive round trip changes it");
    }
    return 0;
}
