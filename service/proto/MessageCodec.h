#pragma once

#include <cstddef>
#include <cstdint>

#include "core/Bytes.h"

namespace google::protobuf {
class MessageLite;
}

namespace tessaly::proto {

// Values of a response's `code` that callers test (the service's `Code`).
enum class Code : std::int32_t {
    Default = -1,
    Ok = 0,
    FileAlreadyExist = 500,
    CodeAccountNone = 1900,
    CodeAccountPwdError = 1905,
    CodeAccountResetpwdCodeNotExist = 1908,
    CodeAccountResetpwdCodeExpire = 1909,
    CodeAccountResetpwdCodeWrong = 1910,
    PbkDecryptError = 101010,
};

enum class CodecError {
    None = 0,
    Malformed,        // the bytes are not a valid encoding of the message
    TooLarge,         // more than the 2 GiB the protobuf runtime handles
    MissingRequired,  // encode: a required field of the request is not set
};

const char* describe(CodecError error);

// Replaces `out` with the message encoded in the bytes. Required fields are
// not enforced, so an answer without `code` reads as code 0; no bytes give an
// empty message. Fields this schema does not know are skipped. On failure
// `out` holds whatever was read before the fault and must not be used.
CodecError decode(const std::uint8_t* data, std::size_t size, google::protobuf::MessageLite& out);
CodecError decode(const Bytes& bytes, google::protobuf::MessageLite& out);

// Replaces `out` with the wire encoding of the message. Refuses a message
// whose required fields are not all set (the service could not read it).
CodecError encode(const google::protobuf::MessageLite& message, Bytes& out);

}  // namespace tessaly::proto
