#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace tessaly::search {

class DataMatch;

// A stretch of the clip text in UTF-16 code units, as a text view selects it.
struct TextRange {
    std::int64_t location = 0;
    std::int64_t length = 0;
    std::int64_t end() const { return location + length; }
    bool operator==(const TextRange&) const = default;
};

enum class TextSegmentType { sentence, url, phone };

// One piece of a clip text that the preview steps to: a link, a phone number, or the plain text
// of a paragraph between them. A sentence's text is trimmed; its range keeps the white space.
struct TextSegment {
    TextSegmentType type = TextSegmentType::sentence;
    QString text;
    TextRange range;
    bool operator==(const TextSegment&) const = default;
};

// Cuts a text into paragraphs and each paragraph into segments around its links and phone
// numbers. Segments never cross a paragraph's end, and a paragraph's terminator belongs to no
// segment, so a segment pasted on its own carries no line break.
class TextSegmenter {
public:
    explicit TextSegmenter(QString text, QString phoneRegion = {});

    const QString& text() const { return text_; }
    TextRange fullRange() const { return {0, text_.size()}; }

    // Appends the segments of one paragraph (a range of the text) in text order.
    void segmentRange(TextRange range, std::vector<TextSegment>& list) const;

    // The paragraphs of the text without their terminators (LF, CR, CR LF, U+2029).
    static std::vector<TextRange> paragraphRanges(const QString& text);

    // Every segment of the text, sorted by location.
    static std::vector<TextSegment> segments(const QString& text, const QString& phoneRegion = {});

private:
    void appendSegment(const DataMatch& match, std::int64_t& lastEnd, const QString& paragraph,
                       std::int64_t paragraphLocation, std::vector<TextSegment>& list) const;

    QString text_;
    QString phoneRegion_;
};

}  // namespace tessaly::search
