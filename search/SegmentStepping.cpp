/*
 * Finds the segment to step to by comparing character positions, with the index of the previous
 * step as a shortcut. That index counts only while its segment's edge still matches the selection;
 * after a different selection the range alone decides. No state is kept here, so the caller holds
 * both values between steps.
 */
#include "search/SegmentStepping.h"

namespace tessaly::search {

std::optional<std::size_t> nextSegmentIndex(const std::vector<TextSegment>& segments,
                                            std::optional<TextRange> lastSelected, std::optional<std::size_t> current) {
    if (segments.empty()) return std::nullopt;
    if (!lastSelected) return 0;
    const std::int64_t end = lastSelected->end();
    if (current && *current < segments.size() && segments[*current].range.end() == end &&
        *current + 1 < segments.size()) {
        return *current + 1;
    }
    // With segments at 0-5, 5-12 and 13-20, a selection ending at 7 leads to the third, the first
    // to start at or after 7.
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].range.location >= end) return i;
    }
    return 0;  // wraps to the start
}

std::optional<std::size_t> previousSegmentIndex(const std::vector<TextSegment>& segments,
                                                std::optional<TextRange> lastSelected,
                                                std::optional<std::size_t> current) {
    if (segments.empty()) return std::nullopt;
    if (!lastSelected) return 0;
    const std::int64_t start = lastSelected->location;
    if (current && *current < segments.size() && *current > 0 && segments[*current].range.location == start) {
        return *current - 1;
    }
    // The test comes before the decrement because the index is unsigned. In the same list a
    // selection starting at 7 leads to 5-12, the last to start at or before it.
    for (std::size_t i = segments.size(); i-- > 0;) {
        if (segments[i].range.location <= start) return i;
    }
    return 0;  // stays at the first, no wrap to the end
}

std::optional<std::size_t> segmentAt(const std::vector<TextSegment>& segments, std::int64_t index) {
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // The end is exclusive: of 0-5 and 5-12, index 5 belongs to the second. An empty range
        // holds no index.
        if (segments[i].range.location <= index && index < segments[i].range.end()) return i;
    }
    return std::nullopt;
}

}  // namespace tessaly::search
