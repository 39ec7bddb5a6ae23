/*
 * Converts PlistValue trees to binary property list bytes and back through libplist. Encoding
 * builds a libplist node tree with toNode and serializes it. Decoding checks the raw bytes with
 * binaryPlistShapeIsSafe before libplist parses them, then fromNode copies the nodes into
 * PlistValues. A null Node or nullopt from any nested value abandons the whole conversion, and the
 * two public functions turn exceptions into nullopt.
 */
#include "core/plist/BinaryPlist.h"

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

#include "core/Utf8.h"
#include "core/plist/BinaryPlistShape.h"

namespace tessaly {
namespace {

// plist_free releases a node with all its children, so an early return frees a partly built tree
// through its root.
struct NodeDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// plist_dict_next_item hands out each key as a malloc'd copy that the caller must free.
struct KeyDeleter {
    void operator()(char* key) const { std::free(key); }
};

// libplist takes text as a C string, so a string holding 'a', NUL, 'b' would be written as just
// "a".
bool isWritableText(const std::string& text) { return text.find('\0') == std::string::npos && isValidUtf8(text); }

// `depth` counts the containers around `value`, 0 for the root. A container at depth 511 is
// accepted and one at 512 refused, so at most 512 nest. Null means that this value or one inside
// it cannot be written.
Node toNode(const PlistValue& value, int depth) {
    switch (value.kind()) {
    case PlistValue::Kind::Boolean: return Node(plist_new_bool(*value.boolean() ? 1 : 0));
    case PlistValue::Kind::Integer:
        // The format's 8-byte integers are signed; the library carries them as unsigned.
        return Node(plist_new_uint(static_cast<std::uint64_t>(*value.integer())));
    case PlistValue::Kind::Real: return Node(plist_new_real(*value.real()));
    case PlistValue::Kind::String:
        if (!isWritableText(*value.string())) return nullptr;
        return Node(plist_new_string(value.string()->c_str()));
    case PlistValue::Kind::Data: {
        const Bytes& data = *value.data();
        static const char kNoBytes = 0;  // an empty vector's data() may be null
        return Node(plist_new_data(data.empty() ? &kNoBytes : reinterpret_cast<const char*>(data.data()), data.size()));
    }
    case PlistValue::Kind::Uid: return Node(plist_new_uid(value.uid()->index));
    case PlistValue::Kind::Array: {
        if (depth >= kMaxPlistDepth) return nullptr;
        Node array(plist_new_array());
        for (const PlistValue& item : *value.array()) {
            Node child = toNode(item, depth + 1);
            if (!child) return nullptr;
            // The array takes ownership of the child, so release() is needed to keep it from being
            // freed twice.
            plist_array_append_item(array.get(), child.release());
        }
        return array;
    }
    case PlistValue::Kind::Dictionary: {
        if (depth >= kMaxPlistDepth) return nullptr;
        Node dictionary(plist_new_dict());
        for (const auto& [key, item] : *value.dictionary()) {
            if (!isWritableText(key)) return nullptr;
            Node child = toNode(item, depth + 1);
            if (!child) return nullptr;
            // Ownership of the child passes to the dictionary, as with arrays.
            plist_dict_set_item(dictionary.get(), key.c_str(), child.release());
        }
        return dictionary;
    }
    }
    return nullptr;
}

// Copies everything out of `node`, which stays owned by the caller. The recursion has no depth
// limit of its own: it relies on the shape check that decodeBinaryPlist makes before parsing.
std::optional<PlistValue> fromNode(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return PlistValue(flag != 0);
    }
    case PLIST_UINT: {
        std::uint64_t bits = 0;
        plist_get_uint_val(node, &bits);
        // Reverses the cast in toNode: the bits 0xFFFFFFFFFFFFFFFF become -1 again.
        return PlistValue(static_cast<std::int64_t>(bits));
    }
    case PLIST_REAL: {
        double number = 0;
        plist_get_real_val(node, &number);
        return PlistValue(number);
    }
    case PLIST_STRING: {
        std::uint64_t length = 0;
        // The pointer refers to the node's own buffer, so the text is copied and not freed here.
        const char* text = plist_get_string_ptr(node, &length);
        if (text == nullptr) return std::nullopt;
        std::string string(text, static_cast<std::size_t>(length));
        if (!isValidUtf8(string)) return std::nullopt;
        return PlistValue(std::move(string));
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const char* data = plist_get_data_ptr(node, &length);
        // A null pointer is accepted for empty data; only a null with a nonzero length is a
        // failure.
        if (data == nullptr && length != 0) return std::nullopt;
        const auto* begin = reinterpret_cast<const std::uint8_t*>(data);
        return PlistValue(length == 0 ? Bytes{} : Bytes(begin, begin + length));
    }
    case PLIST_UID: {
        std::uint64_t index = 0;
        plist_get_uid_val(node, &index);
        return PlistValue(PlistUid{index});
    }
    case PLIST_ARRAY: {
        PlistValue::Array items;
        const std::uint32_t size = plist_array_get_size(node);
        items.reserve(size);
        for (std::uint32_t i = 0; i < size; ++i) {
            std::optional<PlistValue> item = fromNode(plist_array_get_item(node, i));
            if (!item) return std::nullopt;
            items.push_back(std::move(*item));
        }
        return PlistValue(std::move(items));
    }
    case PLIST_DICT: {
        PlistValue::Dictionary members;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        if (iter == nullptr) return std::nullopt;
        // Stays empty until the iteration reaches its end, so breaking out on a bad member returns
        // nullopt. Both breaks lead to the free of the iterator below.
        std::optional<PlistValue> result;
        for (;;) {
            char* rawKey = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iter, &rawKey, &item);
            std::unique_ptr<char, KeyDeleter> key(rawKey);
            // libplist signals the end of the dictionary with a null item.
            if (item == nullptr) {
                result = PlistValue(std::move(members));
                break;
            }
            std::optional<PlistValue> value = key ? fromNode(item) : std::nullopt;
            if (!value || !isValidUtf8(key.get())) break;
            // If a key comes up twice, the later value wins.
            members.insert_or_assign(std::string(key.get()), std::move(*value));
        }
        std::free(iter);
        return result;
    }
    default:  // dates and anything newer
        return std::nullopt;
    }
}

}  // namespace

std::optional<Bytes> encodeBinaryPlist(const PlistValue& value) try {
    Node root = toNode(value, 0);
    if (!root) return std::nullopt;
    char* buffer = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.get(), &buffer, &length);
    if (buffer == nullptr) return std::nullopt;
    Bytes bytes(reinterpret_cast<const std::uint8_t*>(buffer), reinterpret_cast<const std::uint8_t*>(buffer) + length);
    plist_to_bin_free(buffer);
    return bytes;
} catch (const std::exception&) {  // out of memory
    return std::nullopt;
}

std::optional<PlistValue> decodeBinaryPlist(const Bytes& bytes) try {
    // libplist takes a 32-bit length; a size of 4294967306 would otherwise be cut to 10.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    // Must come before plist_from_bin, which recurses over the bytes, and it bounds the recursion
    // of fromNode as well.
    if (!detail::binaryPlistShapeIsSafe(bytes, kMaxPlistDepth, kMaxPlistObjects, kMaxPlistBytes)) return std::nullopt;
    plist_t raw = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &raw);
    if (raw == nullptr) return std::nullopt;
    Node root(raw);
    return fromNode(root.get());
} catch (const std::exception&) {  // out of memory
    return std::nullopt;
}

}  // namespace tessaly
