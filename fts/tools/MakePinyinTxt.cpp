// Writes contrib/pinyin.txt from the Go pinyin dictionary source (lines "\t0xHEX: \"readings\",").
// Usage: tessaly_make_pinyin_txt <pinyin_dict.go> <pinyin.txt>
#include "core/Utf8.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <string_view>

namespace {

// Parses one dictionary entry; false for any other line.
bool parseEntry(std::string_view line, std::uint32_t& cp, std::string_view& readings) {
    constexpr std::string_view lead = "\t0x";
    if (!line.starts_with(lead)) return false;
    line.remove_prefix(lead.size());
    // Parsing stops at the first character that is not a hex digit, so end marks where the
    // readings part must begin. A number too large for 32 bits is an error.
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), cp, 16);
    if (ec != std::errc()) return false;
    line.remove_prefix(static_cast<std::size_t>(end - line.data()));
    constexpr std::string_view open = ": \"";
    constexpr std::string_view close = "\",";
    if (!line.starts_with(open) || !line.ends_with(close)) return false;
    // For the entry 0x4e00: "a,b", cp becomes 0x4E00 and readings a,b. The result is a view into
    // the caller's line, so it must be copied before the next line is read.
    readings = line.substr(open.size(), line.size() - open.size() - close.size());
    return !readings.empty() && readings.find_first_of("\" ") == std::string_view::npos;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " <pinyin_dict.go> <pinyin.txt>\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << argv[0] << ": cannot read " << argv[1] << "\n";
        return 1;
    }
    // Ordered by code point, so the output does not depend on the order of the source.
    std::map<std::uint32_t, std::string> entries;
    std::string line;
    while (std::getline(in, line)) {
        std::uint32_t cp = 0;
        std::string_view readings;
        if (parseEntry(line, cp, readings)) {
            if (cp > 0x10FFFF || !entries.emplace(cp, readings).second) {
                std::cerr << argv[0] << ": bad or repeated code point in: " << line << "\n";
                return 1;
            }
        } else if (line.starts_with("\t0x")) {
            // A line that starts like an entry but does not parse stops the run, so no character
            // drops out unnoticed; other lines are skipped.
            std::cerr << argv[0] << ": unreadable entry: " << line << "\n";
            return 1;
        }
    }
    if (entries.empty()) {
        std::cerr << argv[0] << ": no entries in " << argv[1] << "\n";
        return 1;
    }

    const std::filesystem::path target(argv[2]);
    std::filesystem::create_directories(target.parent_path());
    // The output grows under a temporary name and is renamed only after a successful flush, so a
    // failed write leaves an existing target as it was. The inner block closes the stream before
    // the rename.
    const std::filesystem::path partial = target.string() + ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << "# version: 0.12.0\n# source: https://github.com/mozillazg/pinyin-data\n";
        char hex[16];
        for (const auto& [cp, readings] : entries) {
            // Pads to at least four digits: 0xE9 becomes 00E9, while 0x20000 keeps its five. The
            // range check above keeps the text well within the buffer.
            std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(cp));
            out << "U+" << hex << ": " << readings << "  # " << tessaly::encodeUtf8(cp) << '\n';
        }
        if (!out.flush()) {
            std::cerr << argv[0] << ": cannot write " << partial << "\n";
            return 1;
        }
    }
    std::filesystem::rename(partial, target);
    return 0;
}
