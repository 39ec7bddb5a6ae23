#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly::service {

enum class PushKind { HistoryDelete, HistoryClear, HistoryFileChanged };

// One announcement of another device, checked at the door: a payload that is not a JSON object,
// an unknown protocol, a clip hash that is not 32 lower-case hexadecimal digits, or a member of
// another JSON type than expected gives nothing.
struct PushMessage {
    PushKind kind = PushKind::HistoryDelete;
    std::string deviceToken;
    std::string fileHash;                   // delete and file change
    std::optional<std::string> keyHash;     // delete
    std::optional<std::int64_t> timestamp;  // clear (required), file change (optional)
    std::optional<std::string> historyId;   // file change: the number's decimal text or the text
    std::optional<std::int64_t> fileId;     // file change
};

std::optional<PushMessage> parsePushMessage(std::string_view payload);

}  // namespace tessaly::service
