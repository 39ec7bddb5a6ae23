#include "service/push/PushMessage.h"

#include "core/BoundedJson.h"
#include "core/Hash.h"

#include <nlohmann/json.hpp>

namespace tessaly::service {
namespace {

// Absent and null members are both read as "not given" and leave `bad` alone; a wrong type sets it
// for good. Callers must therefore test `bad` after their last read. The reader only refers to the
// JSON, which must outlive it.
struct Reader {
    const nlohmann::json& data;
    bool bad = false;

    const nlohmann::json* member(const char* key) const {
        const auto it = data.find(key);
        if (it == data.end() || it->is_null()) return nullptr;
        return &*it;
    }
    std::optional<std::string> text(const char* key) {
        const auto* value = member(key);
        if (!value) return std::nullopt;
        if (!value->is_string()) {
            bad = true;
            return std::nullopt;
        }
        return value->get<std::string>();
    }
    std::optional<std::int64_t> integer(const char* key) {
        const auto* value = member(key);
        if (!value) return std::nullopt;
        if (!value->is_number_integer()) {
            bad = true;
            return std::nullopt;
        }
        return value->get<std::int64_t>();
    }
    std::optional<std::string> numberOrText(const char* key) {
        const auto* value = member(key);
        if (!value) return std::nullopt;
        // Unsigned comes first because the library also counts unsigned numbers as integers;
        // 9223372036854775808 keeps its digits here but would come out negative through the signed
        // branch.
        if (value->is_number_unsigned()) return std::to_string(value->get<std::uint64_t>());
        if (value->is_number_integer()) return std::to_string(value->get<std::int64_t>());
        if (value->is_string()) return value->get<std::string>();
        bad = true;
        return std::nullopt;
    }
};

}  // namespace

std::optional<PushMessage> parsePushMessage(std::string_view payload) {
    const auto json = parseBoundedJson(payload);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    const auto protocol = json.find("protocol");
    const auto data = json.find("data");
    if (protocol == json.end() || !protocol->is_string() || data == json.end() || !data->is_object())
        return std::nullopt;

    PushMessage message;
    const std::string name = protocol->get<std::string>();
    if (name == "history_delete")
        message.kind = PushKind::HistoryDelete;
    else if (name == "history_clear")
        message.kind = PushKind::HistoryClear;
    else if (name == "history_upload_file" || name == "history_push_put")
        message.kind = PushKind::HistoryFileChanged;
    else
        return std::nullopt;

    Reader reader{*data};
    message.deviceToken = reader.text("device_token").value_or("");
    if (message.kind != PushKind::HistoryClear) {
        message.fileHash = reader.text("file_hash").value_or("");
        if (!isClipHash(message.fileHash)) return std::nullopt;
    }
    switch (message.kind) {
    case PushKind::HistoryDelete: message.keyHash = reader.text("key_hash"); break;
    case PushKind::HistoryClear:
        message.timestamp = reader.integer("timestamp");
        if (!message.timestamp) return std::nullopt;
        break;
    case PushKind::HistoryFileChanged:
        message.historyId = reader.numberOrText("history_id");
        message.fileId = reader.integer("file_id");
        message.timestamp = reader.integer("timestamp");
        break;
    }
    if (reader.bad) return std::nullopt;
    return message;
}

}  // namespace tessaly::service
