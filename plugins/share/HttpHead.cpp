#include "plugins/share/HttpHead.h"

#include <algorithm>
#include <cctype>

namespace tessaly::share {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool isTokenChar(unsigned char c) {
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool parseRequestLine(std::string_view line, HttpHead& head) {
    const auto first = line.find(' ');
    const auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) return false;
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    const std::string_view version = line.substr(second + 1);
    if (method.empty() || !std::all_of(method.begin(), method.end(), isTokenChar)) return false;
    if (target.empty() || target.front() != '/') return false;
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return false;
    for (const char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    head.method = method;
    head.target = target;
    head.version = version;
    return true;
}

bool parseField(std::string_view line, HttpHead& head) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::string_view name = line.substr(0, colon);
    // No space before the colon, no folded lines: both are ways to smuggle a field past a proxy.
    if (!std::all_of(name.begin(), name.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); }))
        return false;
    const std::string_view value = trimmed(line.substr(colon + 1));
    for (const char c : value)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) return false;
    head.fields.emplace_back(lowered(name), std::string(value));
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string formDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::size_t HttpHead::count(std::string_view name) const {
    return static_cast<std::size_t>(
        std::count_if(fields.begin(), fields.end(), [&](const auto& field) { return field.first == name; }));
}

std::optional<std::string> HttpHead::value(std::string_view name) const {
    for (const auto& [fieldName, fieldValue] : fields)
        if (fieldName == name) return fieldValue;
    return std::nullopt;
}

std::string HttpHead::path() const { return target.substr(0, target.find('?')); }

std::string HttpHead::query() const {
    const auto mark = target.find('?');
    return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

HeadParse parseHttpHead(std::string_view received, const HeadLimits& limits) {
    HeadParse result;
    const auto end = received.find("\r\n\r\n");
    const std::string_view head = end == std::string_view::npos ? received : received.substr(0, end + 2);
    // Counted before the head is complete, so a client never makes us keep more than the limits.
    std::size_t lines = 0;
    for (auto at = head.find(kLineEnd); at != std::string_view::npos; at = head.find(kLineEnd, at + 2)) ++lines;
    if (lines > limits.maxFields + 1) {
        result.status = HeadStatus::TooLarge;
        return result;
    }
    if (end == std::string_view::npos) {
        result.status = received.size() > limits.maxBytes ? HeadStatus::TooLarge : HeadStatus::Incomplete;
        return result;
    }
    if (end + 4 > limits.maxBytes) {
        result.status = HeadStatus::TooLarge;
        return result;
    }
    result.status = HeadStatus::Malformed;
    std::string_view rest = head;
    bool first = true;
    while (!rest.empty()) {
        const auto lineEnd = rest.find(kLineEnd);
        const std::string_view line = rest.substr(0, lineEnd);
        rest.remove_prefix(lineEnd + 2);
        if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return result;
        if (first ? !parseRequestLine(line, result.head) : !parseField(line, result.head)) return result;
        first = false;
    }
    result.status = HeadStatus::Complete;
    result.length = end + 4;
    return result;
}

HeadParse HeadReader::append(std::string_view data) {
    HeadParse result;
    if (complete_) {
        result.status = HeadStatus::Malformed;
        return result;
    }
    bytes_.append(data);
    for (auto at = bytes_.find(kLineEnd, scanned_); at != std::string::npos; at = bytes_.find(kLineEnd, scanned_)) {
        scanned_ = at + 2;
        if (at == lineStart_) {  // the empty line
            complete_ = true;
            length_ = at + 2;
            break;
        }
        lineStart_ = at + 2;
        if (++lines_ > limits_.maxFields + 1) {
            result.status = HeadStatus::TooLarge;
            return result;
        }
    }
    if (!complete_) {
        // A CR at the very end may start the next line end.
        scanned_ = std::max(scanned_, bytes_.empty() ? std::size_t{0} : bytes_.size() - 1);
        result.status = bytes_.size() > limits_.maxBytes ? HeadStatus::TooLarge : HeadStatus::Incomplete;
        return result;
    }
    if (length_ == 2) {  // an empty line where the request line belongs
        result.status = HeadStatus::Malformed;
        return result;
    }
    return parseHttpHead(std::string_view(bytes_).substr(0, length_), limits_);
}

std::optional<std::string> queryValue(std::string_view query, std::string_view key) {
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const auto equals = pair.find('=');
        if (formDecoded(pair.substr(0, equals)) != key) continue;
        return equals == std::string_view::npos ? std::string() : formDecoded(pair.substr(equals + 1));
    }
    return std::nullopt;
}

}  // namespace tessaly::share
