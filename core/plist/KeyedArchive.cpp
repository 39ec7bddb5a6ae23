/*
 * Flattens a PlistValue tree into the numbered object table of a keyed archive, and rebuilds the
 * tree from such a table. For writing, Archiver::add appends objects and returns their UIDs, and
 * finish wraps the table for encodeBinaryPlist. For reading, unarchive decodes the bytes, checks
 * the header entries and lets Unarchiver follow UIDs from the root. Both classes gather state as
 * they go, so each call uses a fresh instance. A failure at any level gives up the whole result.
 */
#include "core/plist/KeyedArchive.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/plist/BinaryPlist.h"

namespace tessaly {
namespace {

// Written by finish and required by unarchive, as is kVersion, so changing either makes existing
// archives unreadable.
constexpr std::string_view kArchiver = "NSKeyedArchiver";
constexpr std::int64_t kVersion = 100000;
constexpr std::string_view kNull = "$null";

// Archiver writes only the immutable array and dictionary names. The mutable names and the string
// and data classes matter only for reading.
constexpr std::string_view kArrayClass = "NSArray";
constexpr std::string_view kMutableArrayClass = "NSMutableArray";
constexpr std::string_view kDictionaryClass = "NSDictionary";
constexpr std::string_view kMutableDictionaryClass = "NSMutableDictionary";
constexpr std::string_view kStringClass = "NSString";
constexpr std::string_view kMutableStringClass = "NSMutableString";
constexpr std::string_view kDataClass = "NSData";
constexpr std::string_view kMutableDataClass = "NSMutableData";

// A UID is an index into objects_, so entries may be appended or overwritten in place but not
// removed or reordered.
class Archiver {
public:
    // Slot 0 is taken by the null marker, so the first real object gets UID 1.
    Archiver() { objects_.emplace_back(std::string(kNull)); }

    std::optional<PlistUid> add(const PlistValue& object, int depth) {
        switch (object.kind()) {
        // A UID in the input could not be told apart from the archive's own references.
        case PlistValue::Kind::Uid: return std::nullopt;
        case PlistValue::Kind::Array:
        case PlistValue::Kind::Dictionary: return depth < kMaxPlistDepth ? addCollection(object, depth) : std::nullopt;
        // Equal values are not merged; each occurrence gets its own entry.
        default: objects_.push_back(object); return PlistUid{objects_.size() - 1};
        }
    }

    // Moves the table out, so the archiver is spent afterwards.
    PlistValue finish(PlistUid root) && {
        return PlistValue(PlistValue::Dictionary{
            {"$archiver", std::string(kArchiver)},
            {"$version", kVersion},
            {"$top", PlistValue::Dictionary{{"root", root}}},
            {"$objects", std::move(objects_)},
        });
    }

private:
    // The collection takes its slot before its members, as the archiver numbers objects.
    std::optional<PlistUid> addCollection(const PlistValue& object, int depth) {
        // For ["a", "b"] as the root, the array takes slot 1, the strings 2 and 3 and the class
        // entry 4; slot 1 then holds NS.objects = [2, 3] and $class = 4.
        const std::size_t slot = objects_.size();
        objects_.emplace_back();
        PlistValue::Dictionary entry;
        if (const PlistValue::Array* items = object.array()) {
            std::optional<PlistValue::Array> refs = addAll(*items, depth);
            if (!refs) return std::nullopt;
            entry.emplace("NS.objects", std::move(*refs));
            entry.emplace("$class", classUid(kArrayClass));
        } else {
            PlistValue::Array keys;
            PlistValue::Array values;
            for (const auto& [key, value] : *object.dictionary()) {
                // The result needs no check: add refuses only UIDs and collections that are too
                // deep, and a key is a string. Keys and values are appended in step, so position i
                // in both lists belongs to one member.
                keys.emplace_back(*add(PlistValue(key), depth + 1));
                std::optional<PlistUid> ref = add(value, depth + 1);
                if (!ref) return std::nullopt;
                values.emplace_back(*ref);
            }
            entry.emplace("NS.keys", std::move(keys));
            entry.emplace("NS.objects", std::move(values));
            entry.emplace("$class", classUid(kDictionaryClass));
        }
        // Written by index, because adding the members may have reallocated objects_ and left a
        // reference dangling.
        objects_[slot] = PlistValue(std::move(entry));
        return PlistUid{slot};
    }

    std::optional<PlistValue::Array> addAll(const PlistValue::Array& items, int depth) {
        PlistValue::Array refs;
        refs.reserve(items.size());
        for (const PlistValue& item : items) {
            std::optional<PlistUid> ref = add(item, depth + 1);
            if (!ref) return std::nullopt;
            refs.emplace_back(*ref);
        }
        return refs;
    }

    // Adds a class entry on first use and returns the same UID from then on, so all arrays share
    // one entry and all dictionaries another.
    PlistUid classUid(std::string_view name) {
        auto known = classes_.find(name);
        if (known != classes_.end()) return known->second;
        objects_.emplace_back(PlistValue::Dictionary{
            {"$classname", name},
            {"$classes", PlistValue::Array{name, "NSObject"}},
        });
        const PlistUid uid{objects_.size() - 1};
        classes_.emplace(std::string(name), uid);
        return uid;
    }

    PlistValue::Array objects_;
    std::map<std::string, PlistUid, std::less<>> classes_;
};

// Keeps a reference to the table, which must outlive it. The counters run over the whole decode,
// not per container.
class Unarchiver {
public:
    explicit Unarchiver(const PlistValue::Array& objects) : objects_(objects), open_(objects.size(), false) {}

    // The object that `ref` names; nil (UID 0) is refused, since no caller stores it.
    std::optional<PlistValue> decode(const PlistValue& ref, int depth) {
        const PlistValue* object = resolve(ref);
        // Every reference followed is counted, so an object shared by two arrays counts twice. A
        // null from resolve also covers a `ref` that is not a UID, which makes the dereference on
        // the next line valid.
        if (object == nullptr || depth >= kMaxPlistDepth || ++decoded_ > kMaxPlistObjects) return std::nullopt;
        const std::size_t index = static_cast<std::size_t>(ref.uid()->index);
        if (open_[index]) return std::nullopt;  // a cycle
        switch (object->kind()) {
        case PlistValue::Kind::Boolean:
        case PlistValue::Kind::Integer:
        case PlistValue::Kind::Real: return *object;
        case PlistValue::Kind::String:
        case PlistValue::Kind::Data: return copied(*object);
        // Only these entries can lead to further references, so only they are marked open.
        case PlistValue::Kind::Dictionary: {
            open_[index] = true;
            std::optional<PlistValue> result = decodeClassed(*object, depth);
            // Cleared again so that a sibling may refer to the same object: an array listing one
            // object twice is fine, while an object that contains itself is refused.
            open_[index] = false;
            return result;
        }
        default: return std::nullopt;
        }
    }

private:
    // The range is tested on the 64-bit index before it is narrowed.
    const PlistValue* resolve(const PlistValue& ref) const {
        const PlistUid* uid = ref.uid();
        if (uid == nullptr || uid->index == 0 || uid->index >= objects_.size()) return nullptr;
        return &objects_[static_cast<std::size_t>(uid->index)];
    }

    // Follows $class to a table entry and reads its $classname; a missing or wrongly typed step
    // leaves a null that ends in nullopt. `depth` is passed on unchanged, and the collection
    // decoders add one for their members.
    std::optional<PlistValue> decodeClassed(const PlistValue& object, int depth) {
        const PlistValue* classRef = object.find("$class");
        const PlistValue* classObject = classRef ? resolve(*classRef) : nullptr;
        const PlistValue* nameValue = classObject ? classObject->find("$classname") : nullptr;
        const std::string* name = nameValue ? nameValue->string() : nullptr;
        if (name == nullptr) return std::nullopt;

        // Mutable and immutable classes decode to the same kind of value.
        if (*name == kArrayClass || *name == kMutableArrayClass) return decodeArray(object, depth);
        if (*name == kDictionaryClass || *name == kMutableDictionaryClass) return decodeDictionary(object, depth);
        if (*name == kStringClass || *name == kMutableStringClass)
            return member(object, "NS.string", PlistValue::Kind::String);
        if (*name == kDataClass || *name == kMutableDataClass) return member(object, "NS.data", PlistValue::Kind::Data);
        return std::nullopt;
    }

    // The content sits directly in the object, not behind a UID. The kind check also ensures that
    // `copied` receives a string or data.
    std::optional<PlistValue> member(const PlistValue& object, std::string_view key, PlistValue::Kind kind) {
        const PlistValue* value = object.find(key);
        if (value == nullptr || value->kind() != kind) return std::nullopt;
        return copied(*value);
    }

    // A copy of a string or data value, counted against kMaxPlistBytes: shared references would
    // otherwise let a small archive grow to gigabytes.
    std::optional<PlistValue> copied(const PlistValue& value) {
        // `value` must be a string or data, since data() is dereferenced for anything that is not
        // a string. With the 64 MiB limit, a 1 MiB string can be copied 64 times; the 65th copy is
        // refused.
        copiedBytes_ += value.string() ? value.string()->size() : value.data()->size();
        if (copiedBytes_ > kMaxPlistBytes) return std::nullopt;
        return value;
    }

    std::optional<PlistValue> decodeArray(const PlistValue& object, int depth) {
        const PlistValue* refs = object.find("NS.objects");
        if (refs == nullptr || refs->array() == nullptr) return std::nullopt;
        PlistValue::Array items;
        items.reserve(refs->array()->size());
        for (const PlistValue& ref : *refs->array()) {
            std::optional<PlistValue> item = decode(ref, depth + 1);
            if (!item) return std::nullopt;
            items.push_back(std::move(*item));
        }
        return PlistValue(std::move(items));
    }

    std::optional<PlistValue> decodeDictionary(const PlistValue& object, int depth) {
        const PlistValue* keyRefs = object.find("NS.keys");
        const PlistValue* valueRefs = object.find("NS.objects");
        if (keyRefs == nullptr || valueRefs == nullptr) return std::nullopt;
        const PlistValue::Array* keys = keyRefs->array();
        const PlistValue::Array* values = valueRefs->array();
        // Keys and values are paired by position, so lists of different lengths cannot be matched.
        if (keys == nullptr || values == nullptr || keys->size() != values->size()) return std::nullopt;
        PlistValue::Dictionary members;
        for (std::size_t i = 0; i < keys->size(); ++i) {
            // Keys are references too and count against the object and byte limits like values.
            std::optional<PlistValue> key = decode((*keys)[i], depth + 1);
            if (!key || key->string() == nullptr) return std::nullopt;
            std::optional<PlistValue> value = decode((*values)[i], depth + 1);
            if (!value) return std::nullopt;
            // A repeated key keeps its last value.
            members.insert_or_assign(*key->string(), std::move(*value));
        }
        return PlistValue(std::move(members));
    }

    const PlistValue::Array& objects_;
    // One flag per table entry, set while that entry is being decoded further up the call chain.
    std::vector<bool> open_;
    std::uint64_t decoded_ = 0;
    std::uint64_t copiedBytes_ = 0;
};

}  // namespace

std::optional<Bytes> archive(const PlistValue& object) try {
    Archiver archiver;
    std::optional<PlistUid> root = archiver.add(object, 0);
    if (!root) return std::nullopt;
    // The finished property list nests at most four containers however deep `object` is, so the
    // depth limit is enforced in add, not in the encoder.
    return encodeBinaryPlist(std::move(archiver).finish(*root));
} catch (const std::exception&) {  // out of memory
    return std::nullopt;
}

std::optional<PlistValue> unarchive(const Bytes& bytes) try {
    // Must live until decode returns, as the pointers below and the Unarchiver's table refer into
    // it.
    const std::optional<PlistValue> plist = decodeBinaryPlist(bytes);
    if (!plist) return std::nullopt;
    const PlistValue* archiverName = plist->find("$archiver");
    const PlistValue* version = plist->find("$version");
    const PlistValue* top = plist->find("$top");
    const PlistValue* objects = plist->find("$objects");
    if (archiverName == nullptr || archiverName->string() == nullptr || *archiverName->string() != kArchiver) {
        return std::nullopt;
    }
    if (version == nullptr || version->integer() == nullptr || *version->integer() != kVersion) return std::nullopt;
    const PlistValue* root = top ? top->find("root") : nullptr;
    if (root == nullptr || objects == nullptr || objects->array() == nullptr) return std::nullopt;
    const PlistValue::Array& table = *objects->array();
    // resolve treats UID 0 as nil, which holds only if the first entry is the null marker.
    if (table.empty() || table.front() != PlistValue(kNull)) return std::nullopt;
    return Unarchiver(table).decode(*root, 0);
} catch (const std::exception&) {  // out of memory
    return std::nullopt;
}

}  // namespace tessaly
