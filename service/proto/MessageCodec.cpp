/*
 * Converts between protobuf messages and bytes, checking sizes before they are narrowed to the int
 * that the array calls take. Required fields are enforced when encoding but not when decoding.
 */
#include "service/proto/MessageCodec.h"

#include <google/protobuf/message_lite.h>

#include <limits>

namespace tessaly::proto {

namespace {
constexpr std::size_t kMaxMessageSize = static_cast<std::size_t>(std::numeric_limits<int>::max());
}

const char* describe(CodecError error) {
    switch (error) {
    case CodecError::None: return "no error";
    case CodecError::Malformed: return "malformed message";
    case CodecError::TooLarge: return "message too large";
    case CodecError::MissingRequired: return "required field missing";
    }
    return "unknown error";
}

CodecError decode(const std::uint8_t* data, std::size_t size, google::protobuf::MessageLite& out) {
    if (size > kMaxMessageSize) {
        out.Clear();
        return CodecError::TooLarge;
    }
    // Returns before the parser sees the pointer, which may be null for an empty buffer.
    if (size == 0) {
        out.Clear();
        return CodecError::None;
    }
    // The partial variant accepts a message whose required fields are missing.
    return out.ParsePartialFromArray(data, static_cast<int>(size)) ? CodecError::None : CodecError::Malformed;
}

CodecError decode(const Bytes& bytes, google::protobuf::MessageLite& out) {
    return decode(bytes.data(), bytes.size(), out);
}

// Clears the output first and again after a failed write, so each error return leaves it empty.
CodecError encode(const google::protobuf::MessageLite& message, Bytes& out) {
    out.clear();
    if (!message.IsInitialized()) return CodecError::MissingRequired;
    const std::size_t size = message.ByteSizeLong();
    if (size > kMaxMessageSize) return CodecError::TooLarge;
    out.resize(size);
    // The partial call skips the required-field check already made above.
    if (size > 0 && !message.SerializePartialToArray(out.data(), static_cast<int>(size))) {
        out.clear();
        return CodecError::Malformed;
    }
    return CodecError::None;
}

}  // namespace tessaly::proto
