#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tessaly::fts::bench {

// Mixed Chinese and English clips of realistic lengths (a few words to a few KB), the same for a
// given count every run.
std::vector<std::string> makeClips(std::size_t count);

std::size_t totalBytes(const std::vector<std::string>& clips);

}  // namespace tessaly::fts::bench
