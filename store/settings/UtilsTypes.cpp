/*
 * Classifies things by small, fixed rules: versions by their dotted numbers, texts by length and
 * prefix, type strings by their "+" flags, images by their first byte. Versions and type strings
 * go through the same splitter, and images on disk and in memory through the same byte table. No
 * state is kept between calls.
 */
#include "store/settings/Utils.h"

#include <QString>

#include <cctype>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {
namespace {

// Empty parts are kept, so there is at least one: "" gives one empty part, "a++b" gives "a", ""
// and "b". The parts are views into the argument, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// The integer of a component's leading digits (sign honoured); 0 when it has none.
long long componentValue(std::string_view component) {
    std::size_t i = 0;
    while (i < component.size() && std::isspace(static_cast<unsigned char>(component[i]))) ++i;
    bool negative = false;
    if (i < component.size() && (component[i] == '+' || component[i] == '-')) negative = component[i++] == '-';
    long long value = 0;
    for (; i < component.size() && component[i] >= '0' && component[i] <= '9'; ++i) {
        // Further digits are skipped once the value reaches this bound, which keeps it below 10^13
        // and clear of overflow. Components that share their first thirteen digits (leading zeros
        // aside) therefore compare equal.
        if (value < 1'000'000'000'000LL) value = value * 10 + (component[i] - '0');
    }
    return negative ? -value : value;
}

std::optional<std::string> formatOfFirstByte(unsigned char first) {
    switch (first) {
    case 0xFF: return "jpg";
    case 0x89: return "png";
    case 0x47: return "gif";
    case 0x49:
    case 0x4D: return "tiff";
    default: return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> Utils::largeVersion(const std::string& one, const std::string& two) {
    const auto first = split(one, '.');
    const auto second = split(two, '.');
    const std::size_t shared = std::min(first.size(), second.size());
    for (std::size_t i = 0; i < shared; ++i) {
        const long long a = componentValue(first[i]);
        const long long b = componentValue(second[i]);
        // The first difference decides, by number and not by text: "1.10" beats "1.9" because 10 >
        // 9.
        if (a != b) return a > b ? one : two;
    }
    const auto& longer = first.size() > second.size() ? first : second;
    long long rest = 0;
    for (std::size_t i = shared; i < longer.size(); ++i) rest += componentValue(longer[i]);
    if (rest == 0) return std::nullopt;
    const bool firstIsLonger = first.size() > second.size();
    const bool longerWins = rest > 0;
    // `one` wins either as the longer version with a positive rest or as the shorter one with a
    // negative rest.
    return longerWins == firstIsLonger ? one : two;
}

std::string Utils::typeFromString(std::string_view text) {
    constexpr qsizetype kLargeText = 4096;
    // Every UTF-16 unit comes from at most four bytes (a leading byte order mark gives none): a
    // longer text is large without being converted.
    if (text.size() > 4 * static_cast<std::size_t>(kLargeText) + 3) return "text_large";
    // UTF-8 gives no more UTF-16 units than it has bytes, so shorter texts skip the conversion.
    // 2000 three-byte characters are 6000 bytes but only 2000 units, hence not large.
    if (text.size() > static_cast<std::size_t>(kLargeText) &&
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).size() > kLargeText) {
        return "text_large";
    }
    if (text.starts_with("http://") || text.starts_with("https://")) return "text_url_http";
    return "text_txt";
}

std::optional<std::vector<std::string>> Utils::externTypeList(const std::optional<std::string>& type) {
    if (!type) return std::nullopt;
    const auto parts = split(*type, '+');
    // split answers at least one part, so begin() + 1 is valid: "text_txt" gives an empty list,
    // "text_txt+zip+enc" gives "zip" and "enc".
    return std::vector<std::string>(parts.begin() + 1, parts.end());
}

bool Utils::hasExternType(const std::optional<std::string>& type, std::string_view flag) {
    const auto flags = externTypeList(type);
    return flags && std::find(flags->begin(), flags->end(), flag) != flags->end();
}

std::optional<std::string> Utils::typeFromFile(const std::string& path) {
    // Regular files only, opened without blocking: a FIFO or a device named by a caller never
    // holds the thread.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    unsigned char first = 0;
    // The check runs on the open descriptor and not on the path, so it concerns the very file that
    // is read. An empty file reads 0 bytes and has no type.
    const bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::read(fd, &first, 1) == 1;
    ::close(fd);
    if (!read) return std::nullopt;
    return formatOfFirstByte(first);
}

std::optional<std::string> Utils::typeFromImageData(const Bytes& bytes) {
    if (bytes.empty()) return std::nullopt;
    return formatOfFirstByte(bytes.front());
}

}  // namespace tessaly
