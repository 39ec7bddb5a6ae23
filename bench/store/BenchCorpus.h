#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

// The clip histories the store benchmarks run on, the same for a given seed every run.
namespace tessaly::bench {

enum class Corpus {
    // Word soup: made-up English words and Chinese phrases drawn by Zipf's law, numbers and links,
    // 5 to 60 tokens a clip.
    WordSoup,
    // Clips as people copy them: links, code, shell commands, e-mail fragments, English and Chinese
    // sentences, numbers, mixed text and a few long texts of up to tens of KB.
    Realistic,
};

std::string_view nameOf(Corpus corpus);

// The texts of `count` distinct clips.
std::vector<std::string> clipTexts(Corpus corpus, std::size_t count);

// One text of the word soup (also used for backlogs of new clips).
std::string wordSoupText(std::mt19937& random);

// A data folder (HOME) holding `count` indexed text clips of the corpus: one in twenty also a
// favourite (added after its history row), one in fifty whose file is not here, two clips a
// second. Made once into the cache folder ($TESSALY_BENCH_CACHE, else bench-cache beside the
// benchmark) and kept between runs; its database key is a file in the folder. HOME and
// XDG_CONFIG_HOME point at it afterwards.
std::filesystem::path useCachedDataFolder(Corpus corpus, std::size_t count);

// A copy of that folder in a new temporary folder, for benchmarks that change it; HOME and
// XDG_CONFIG_HOME point at the copy. Removed at exit.
std::filesystem::path useCopyOfDataFolder(Corpus corpus, std::size_t count);

}  // namespace tessaly::bench
