// The service protocol's dictionary form of a clip record.
#include "store/history/HistoryModel.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace tessaly {
namespace {

using nlohmann::json;

std::optional<std::string> readString(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
    // Dumping through json gives the shortest text that reads back as the same number: 1.5 becomes
    // "1.5", where std::to_string would give "1.500000".
    if (value.is_number_float()) return json(value.get<double>()).dump();
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    return std::nullopt;
}

std::optional<std::int64_t> readInteger(const json& value) {
    if (value.is_number_integer() || value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Casting a double outside the 64-bit range is undefined, so the bound sits just below
        // 2^63, about 9.22e18. The cast drops the fraction towards zero: 12.9 gives 12 and -12.9
        // gives -12.
        if (std::isfinite(number) && std::fabs(number) < 9.2e18) return static_cast<std::int64_t>(number);
        return std::nullopt;
    }
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        char* end = nullptr;
        // strtoll reports overflow only through errno and does not clear it on success, so an
        // older error would make a good number look bad.
        errno = 0;
        const long long number = std::strtoll(text.c_str(), &end, 10);
        // Leading digits are enough: "42abc" gives 42. Text without a leading number, such as
        // "abc" or "", leaves end at the start and gives null, as does a number too large for 64
        // bits.
        if (end != text.c_str() && errno == 0) return number;
    }
    return std::nullopt;
}

template <class T>
void put(json& dictionary, const char* key, const std::optional<T>& value) {
    if (value) dictionary[key] = *value;
}

template <class Setter>
void take(const json& dictionary, const char* key, Setter&& set) {
    const auto found = dictionary.find(key);
    // An absent key leaves the record's default, while a present but unreadable value sets null:
    // {} keeps file_id at 999, {"file_id": null} clears it.
    if (found != dictionary.end()) set(*found);
}

}  // namespace

json HistoryModel::toDictionary() const {
    json dictionary = json::object();
    put(dictionary, "content", content_);
    put(dictionary, "timestamp", timestamp());  // whole seconds on the wire
    dictionary["device_name"] = device_name();
    put(dictionary, "file_hash", file_hash_);
    put(dictionary, "type", type_);
    put(dictionary, "history_id", history_id_);
    put(dictionary, "file_id", file_id_);
    put(dictionary, "file_ready", file_ready_);
    put(dictionary, "file_name", file_name_);
    put(dictionary, "favourite", favourite_);
    put(dictionary, "key_hash", key_hash_);
    return dictionary;
}

HistoryModel HistoryModel::fromDictionary(const json& dictionary) {
    HistoryModel record;
    if (!dictionary.is_object()) return record;
    take(dictionary, "content", [&](const json& v) { record.content_ = readString(v); });
    take(dictionary, "timestamp", [&](const json& v) { record.set_timestamp(readInteger(v)); });
    take(dictionary, "device_name", [&](const json& v) { record.device_name_ = readString(v); });
    take(dictionary, "file_hash", [&](const json& v) { record.file_hash_ = readString(v); });
    take(dictionary, "type", [&](const json& v) { record.type_ = readString(v); });
    take(dictionary, "history_id", [&](const json& v) { record.history_id_ = readString(v); });
    take(dictionary, "file_id", [&](const json& v) { record.file_id_ = readInteger(v); });
    take(dictionary, "file_ready", [&](const json& v) { record.file_ready_ = readInteger(v); });
    take(dictionary, "file_name", [&](const json& v) { record.file_name_ = readString(v); });
    take(dictionary, "favourite", [&](const json& v) { record.favourite_ = readInteger(v); });
    take(dictionary, "key_hash", [&](const json& v) { record.key_hash_ = readString(v); });
    return record;
}

}  // namespace tessaly
