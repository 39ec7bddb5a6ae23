#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// Text helpers of the clip store. Strings are UTF-8; every length limit counts UTF-16 code
// units, and no cut ever splits a surrogate pair (a cut that would is moved inwards by one unit).

// Title of a text clip: lines joined without separator, runs of spaces folded, at most 30 units.
std::string stringToContent(std::string_view text);

// Runs of spaces, line feeds, CR LF pairs and tabs become one space each (neighbours are not
// merged); a lone CR stays; leading spaces are removed.
std::string formatString(std::string_view text);

// One-line preview: formatString of texts up to 4095 units; longer ones give a 40-unit head,
// "......" and a 40-unit tail, each folded from a 2048-unit window only.
std::string searchShortContent(std::string_view text);

// Form encoding of a URL query value: space is "+", A-Z a-z 0-9 - . _ ~ stay, others are %XX.
std::string urlencode(std::string_view text);

// Field `field` (from 1) of the text split at every occurrence of the separator.
std::optional<std::string> awkF(std::string_view text, std::string_view separator, long field);

// A file URL ("file:///...") for a path; "" for an empty path.
std::string fileURL(const std::string& path);
bool filePathExist(const std::string& path);

// The clip kinds the system understands: "text", "image", "file".
const std::vector<std::string>& knowingTypes();
// True when the type string's part before the first "_" is a known kind.
bool isKnowingType(std::string_view type);

}  // namespace tessaly
