/*
 * Converts settings to and from tagged JSON. encodeSetting() picks the tag from the kind the
 * variant holds, and decodeSetting() picks the kind from the tag; both call themselves for the
 * items of arrays and dictionaries, so every nested value carries a tag of its own. One bad item
 * makes decoding throw, which abandons the whole value around it.
 */
#include "platform/SettingsJson.h"

#include "core/Base64.h"

#include <cmath>
#include <stdexcept>

namespace tessaly::platform {

namespace {

Bytes fromBase64(const std::string& text) {
    auto bytes = base64DecodeStrict(text);
    if (!bytes) throw std::runtime_error("invalid base64 in a data value");
    return std::move(*bytes);
}

// JSON has no NaN or infinity: those are written as strings.
nlohmann::json encodeDouble(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    return d;
}

double decodeDouble(const nlohmann::json& json) {
    // Any JSON number will do, so {"double": 3} reads as 3.0. A value that is neither a number nor
    // a string makes the get() below throw.
    if (json.is_number()) return json.get<double>();
    const auto text = json.get<std::string>();
    if (text == "nan") return std::nan("");
    if (text == "inf") return HUGE_VAL;
    if (text == "-inf") return -HUGE_VAL;
    throw std::runtime_error("invalid double value");
}

// Joins the lambdas given to it into one object with all their call operators, so that std::visit
// chooses by the stored type: a double goes to the double lambda, not to the bool one.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// An array holding the int 3 and the double 0.5 becomes {"array": [{"int": 3}, {"double": 0.5}]}.
nlohmann::json encodeSetting(const SettingValue& value) {
    return std::visit(Overloaded{
                          [](bool b) {
                              return nlohmann::json{{"bool", b}};
                          },
                          [](std::int64_t i) {
                              return nlohmann::json{{"int", i}};
                          },
                          [](double d) {
                              return nlohmann::json{{"double", encodeDouble(d)}};
                          },
                          [](const std::string& s) {
                              return nlohmann::json{{"string", s}};
                          },
                          [](const Bytes& b) {
                              return nlohmann::json{{"data", base64Encode(b)}};
                          },
                          [](const SettingArray& a) {
                              // Made as an array from the start: without items a plain json value
                              // would stay null, which decodeSetting() refuses here.
                              auto items = nlohmann::json::array();
                              for (const auto& item : a) items.push_back(encodeSetting(item));
                              return nlohmann::json{{"array", std::move(items)}};
                          },
                          [](const SettingDictionary& d) {
                              auto members = nlohmann::json::object();
                              for (const auto& [key, item] : d) members[key] = encodeSetting(item);
                              return nlohmann::json{{"dictionary", std::move(members)}};
                          },
                      },
                      value.value);
}

SettingValue decodeSetting(const nlohmann::json& json) {
    if (!json.is_object() || json.size() != 1) throw std::runtime_error("a setting is not a tagged value");
    const std::string kind = json.begin().key();
    const nlohmann::json& v = json.begin().value();
    if (kind == "bool") return v.get<bool>();
    if (kind == "int") {
        // get() would cut 3.7 down to 3 without complaint, so the check comes first.
        if (!v.is_number_integer()) throw std::runtime_error("invalid int value");
        return v.get<std::int64_t>();
    }
    if (kind == "double") return decodeDouble(v);
    if (kind == "string") return v.get<std::string>();
    if (kind == "data") return fromBase64(v.get<std::string>());
    if (kind == "array") {
        // Looping over a JSON null does nothing, so without this check {"array": null} would pass
        // for an empty array.
        if (!v.is_array()) throw std::runtime_error("invalid array value");
        SettingArray items;
        for (const auto& item : v) items.push_back(decodeSetting(item));
        return items;
    }
    if (kind == "dictionary") {
        // The same holds here: null would otherwise read as an empty dictionary.
        if (!v.is_object()) throw std::runtime_error("invalid dictionary value");
        SettingDictionary members;
        for (const auto& [key, item] : v.items()) members.emplace(key, decodeSetting(item));
        return members;
    }
    throw std::runtime_error("unknown setting kind " + kind);
}

}  // namespace tessaly::platform
