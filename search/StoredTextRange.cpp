/*
 * Walks the stored text once, counting view positions beside UTF-16 indexes.
 */
#include "search/StoredTextRange.h"

namespace tessaly::search {

TextRange storedTextRange(const QString& stored, TextRange viewRange) {
    const std::int64_t size = stored.size();
    const std::int64_t first = std::max<std::int64_t>(viewRange.location, 0);
    const std::int64_t last = std::max(first, viewRange.end());
    std::int64_t position = 0;
    std::int64_t start = size;
    std::int64_t i = 0;
    for (; i < size && position < last; ++position) {
        if (position == first) start = i;
        // With "a\r\nb", view range {2, 1} becomes {3, 1}, since the pair takes one position but
        // two units.
        const bool crlf = stored[i] == u'\r' && i + 1 < size && stored[i + 1] == u'\n';
        i += crlf ? 2 : 1;
    }
    // Reached by an empty range or one starting at the text's end.
    if (position == first) start = std::min(i, size);
    return {start, std::max<std::int64_t>(i - start, 0)};
}

}  // namespace tessaly::search
