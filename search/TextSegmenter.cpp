/*
 * Cuts a text in two passes: into paragraphs at the line terminators, then each paragraph into
 * links, phone numbers and the plain text around them. segments drives both passes, and
 * segmentRange walks the detector's matches with a cursor, lastEnd, which appendSegment moves past
 * each match. Detection sees one paragraph at a time, so positions count from its start, and the
 * paragraph's location is added to place them in the whole text. The gaps come out right only when
 * the matches arrive in ascending order.
 */
#include "search/TextSegmenter.h"

#include "search/DataDetector.h"

#include <algorithm>

namespace tessaly::search {

TextSegmenter::TextSegmenter(QString text, QString phoneRegion)
    : text_(std::move(text)), phoneRegion_(std::move(phoneRegion)) {}

std::vector<TextRange> TextSegmenter::paragraphRanges(const QString& text) {
    std::vector<TextRange> ranges;
    std::int64_t start = 0;
    const std::int64_t size = text.size();
    for (std::int64_t i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (c != u'\n' && c != u'\r' && c != QChar::ParagraphSeparator) continue;
        ranges.push_back({start, i - start});
        // Skips the LF of a CR LF pair, which would otherwise end a second, empty paragraph.
        // "a\r\nb" gives {0, 1} and {3, 1}.
        if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    // A terminator at the very end opens no further paragraph: "a\n" gives just {0, 1}.
    if (start < size) ranges.push_back({start, size - start});
    return ranges;
}

void TextSegmenter::segmentRange(TextRange range, std::vector<TextSegment>& list) const {
    const QString paragraph = text_.mid(range.location, range.length);
    // Blank lines come as empty ranges from paragraphRanges and end here, before a detector is
    // built.
    if (paragraph.isEmpty()) return;
    const DataDetector detector(DataDetector::kAll, phoneRegion_);
    std::int64_t lastEnd = 0;
    for (const auto& match : detector.matches(paragraph))
        appendSegment(match, lastEnd, paragraph, range.location, list);
    const std::int64_t length = paragraph.size();
    // Without a match lastEnd is still 0, so the whole paragraph becomes one sentence.
    if (lastEnd < length) {
        const QString tail = paragraph.mid(lastEnd).trimmed();
        if (!tail.isEmpty()) {
            list.push_back({TextSegmentType::sentence, tail, {range.location + lastEnd, length - lastEnd}});
        }
    }
}

void TextSegmenter::appendSegment(const DataMatch& match, std::int64_t& lastEnd, const QString& paragraph,
                                  std::int64_t paragraphLocation, std::vector<TextSegment>& list) const {
    // For a paragraph at 10 and a match at 4 of length 6, the gap gets {10, 4}, the match {14, 6},
    // and lastEnd becomes 10. A gap of white space alone adds no segment.
    if (lastEnd < match.location) {
        const QString gap = paragraph.mid(lastEnd, match.location - lastEnd).trimmed();
        if (!gap.isEmpty()) {
            list.push_back({TextSegmentType::sentence, gap, {paragraphLocation + lastEnd, match.location - lastEnd}});
        }
    }
    list.push_back({match.kind == DataMatch::Kind::link ? TextSegmentType::url : TextSegmentType::phone,
                    paragraph.mid(match.location, match.length),
                    {paragraphLocation + match.location, match.length}});
    lastEnd = match.location + match.length;
}

std::vector<TextSegment> TextSegmenter::segments(const QString& text, const QString& phoneRegion) {
    const TextSegmenter segmenter(text, phoneRegion);
    std::vector<TextSegment> list;
    for (const auto& paragraph : paragraphRanges(text)) segmenter.segmentRange(paragraph, list);
    // Stable, so segments with the same location keep the order in which they were appended.
    std::stable_sort(list.begin(), list.end(),
                     [](const TextSegment& a, const TextSegment& b) { return a.range.location < b.range.location; });
    return list;
}

}  // namespace tessaly::search
