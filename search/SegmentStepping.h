#pragma once

#include "search/TextSegmenter.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace tessaly::search {

// Tab and Shift-Tab in the preview: which segment to select next, from the last selected range
// and the segment the previous step selected. Nothing when the list is empty.
std::optional<std::size_t> nextSegmentIndex(const std::vector<TextSegment>& segments,
                                            std::optional<TextRange> lastSelected, std::optional<std::size_t> current);
std::optional<std::size_t> previousSegmentIndex(const std::vector<TextSegment>& segments,
                                                std::optional<TextRange> lastSelected,
                                                std::optional<std::size_t> current);

// The first segment, in list order, whose range holds the character index.
std::optional<std::size_t> segmentAt(const std::vector<TextSegment>& segments, std::int64_t index);

}  // namespace tessaly::search
