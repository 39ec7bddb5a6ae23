// The service's protocol messages: what decodes re-encodes, and that encoding is stable.
#include "fuzz/FuzzInput.h"
#include "service/proto/MessageCodec.h"
#include "service/proto/calls.pb.h"
#include "service/proto/models.pb.h"

#include <google/protobuf/stubs/logging.h>

#include <memory>

namespace {

using tessaly::fuzz::broken;

// The remainder maps each byte value to a type: 10 gives case 2. Equal bytes give equal types,
// which the second decode relies on.
std::unique_ptr<google::protobuf::MessageLite> messageOfKind(std::uint8_t kind) {
    switch (kind % 8) {
    case 0: return std::make_unique<ClipSyncObj>();
    case 1: return std::make_unique<SyncPullResponse>();
    case 2: return std::make_unique<SyncPullHashListResponse>();
    case 3: return std::make_unique<TrafficResponse>();
    case 4: return std::make_unique<ConfigGetHistoryLimitResponse>();
    case 5: return std::make_unique<RequestResetPasswordResponse>();
    case 6: return std::make_unique<Cipher>();
    default: return std::make_unique<SyncHashObj>();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    google::protobuf::SetLogHandler(nullptr);  // a complaint per malformed string would flood the log
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the message type and the rest is its encoding.
    auto message = messageOfKind(data[0]);
    if (tessaly::proto::decode(data + 1, size - 1, *message) != tessaly::proto::CodecError::None) return 0;
    tessaly::Bytes first;
    if (tessaly::proto::encode(*message, first) != tessaly::proto::CodecError::None) return 0;  // required unset
    // The comparison is between two encodings made here, not with the input: protobuf accepts
    // several byte forms of one message, such as fields in another order, so the input may differ
    // from first without any error.
    auto again = messageOfKind(data[0]);
    if (tessaly::proto::decode(first, *again) != tessaly::proto::CodecError::None)
        broken("a re-encoded message does not decode");
    tessaly::Bytes second;
    // The bytes are compared only once the second encoding has succeeded.
    if (tessaly::proto::encode(*again, second) != tessaly::proto::CodecError::None || second != first) {
        broken("the message round trip changes its encoding");
    }
    return 0;
}
