/*
 * Turns clip text into short display strings, and offers small string, URL and path helpers. The
 * display functions decode UTF-8 to a QString, cut and fold it in UTF-16 units and encode the
 * result again; head and tail do the cutting, fold the whitespace. Apart from a constant list of
 * kinds nothing is kept between calls, so no function depends on another having run first.
 */
#include "core/ClipText.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tessaly {
namespace {

QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string toUtf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A cut at either end splits nothing, and the bounds test also keeps both index reads inside the
// text.
bool splitsPair(QStringView text, qsizetype cut) {
    return cut > 0 && cut < text.size() && text[cut - 1].isHighSurrogate() && text[cut].isLowSurrogate();
}

// The first `count` units, one fewer when the last would be half of a pair.
QStringView head(QStringView text, qsizetype count) {
    if (text.size() <= count) return text;
    return text.left(splitsPair(text, count) ? count - 1 : count);
}

// The last `count` units, one fewer when the first would be half of a pair.
QStringView tail(QStringView text, qsizetype count) {
    if (text.size() <= count) return text;
    const qsizetype start = text.size() - count;
    return text.mid(splitsPair(text, start) ? start + 1 : start);
}

// Wider than what fold treats as a line break: a lone CR, NEL and the Unicode line and paragraph
// separators count too.
bool isLineTerminator(QChar c) {
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

// Only a run of plain spaces shrinks; a line feed, tab or CR LF adds a space of its own, so "a \n
// b" becomes "a", three spaces, "b".
QString fold(QStringView text) {
    QString folded;
    folded.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u' ') {
            while (i + 1 < text.size() && text[i + 1] == u' ') ++i;
            folded += u' ';
        } else if (c == u'\n' || c == u'\t') {
            folded += u' ';
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            ++i;
            folded += u' ';
        } else {
            folded += c;
        }
    }
    // Trimmed after folding, so that leading tabs and line feeds, by now spaces, go as well.
    qsizetype leading = 0;
    while (leading < folded.size() && folded[leading] == u' ') ++leading;
    return folded.mid(leading);
}

}  // namespace

std::string stringToContent(std::string_view text) {
    constexpr qsizetype kTitleLength = 30;
    // The title needs the first few characters only: the text is decoded a piece at a time, each
    // piece ending before a byte that starts a character and never before a byte order mark (the
    // decoder drops one at the start), so the pieces decode as the whole would.
    constexpr std::size_t kPiece = 4096;
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    QString title;
    // Lives outside both loops so that a run of spaces crossing a piece boundary still folds to
    // one.
    bool afterSpace = false;
    // Collects up to 31 units, one more than the title holds, so that head can see whether the cut
    // at 30 would split a pair.
    for (std::size_t at = 0; at < text.size() && title.size() <= kTitleLength;) {
        std::size_t end = std::min(text.size(), at + kPiece);
        while (end < text.size()) {
            // A continuation byte (10xxxxxx) belongs to the character before it, so the piece
            // grows until that character is whole.
            if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
                ++end;
            } else if (text.substr(end, kByteOrderMark.size()) == kByteOrderMark) {
                end += kByteOrderMark.size();
            } else {
                break;
            }
        }
        const QString source = fromUtf8(text.substr(at, end - at));
        at = end;
        for (qsizetype i = 0; i < source.size() && title.size() <= kTitleLength; ++i) {
            const QChar c = source[i];
            if (isLineTerminator(c)) {
                afterSpace = false;  // lines are joined as they are; folding stays inside one line
                continue;
            }
            if (c == u' ') {
                if (!afterSpace) title += c;
                afterSpace = true;
                continue;
            }
            afterSpace = false;
            title += c;
        }
    }
    return toUtf8(head(title, kTitleLength).toString());
}

std::string formatString(std::string_view text) { return toUtf8(fold(fromUtf8(text))); }

std::string searchShortContent(std::string_view text) {
    constexpr qsizetype kWholeLimit = 4095;
    constexpr qsizetype kWindow = 2048;
    constexpr qsizetype kPart = 40;
    const QString source = fromUtf8(text);
    // Past this limit the text has at least 4096 units, so the two 2048-unit windows below never
    // overlap.
    if (source.size() <= kWholeLimit) return toUtf8(fold(source));
    // The view from head points into the temporary made by fold, so toString() must copy it within
    // the same statement. Folding before the cut keeps runs of spaces from using up the 40 units.
    const QString headText = head(fold(head(source, kWindow)), kPart).toString();
    const QString tailText = tail(fold(tail(source, kWindow)), kPart).toString();
    return toUtf8(headText + QStringLiteral("......") + tailText);
}

std::string urlencode(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and index kDigits out of
        // range. Each byte is escaped by itself: "é" (C3 A9) gives "%C3%A9".
        const auto byte = static_cast<unsigned char>(c);
        if (byte == ' ') {
            encoded += '+';
        } else if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                   byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kDigits[byte >> 4];
            encoded += kDigits[byte & 0x0F];
        }
    }
    return encoded;
}

// For "a,,c" split at ",", field 2 is empty, field 3 is "c" and field 4 is nullopt.
std::optional<std::string> awkF(std::string_view text, std::string_view separator, long field) {
    if (field < 1) return std::nullopt;
    long number = 1;
    std::size_t start = 0;
    while (true) {
        // An empty separator would match without ever moving start forward, so the whole text
        // counts as field 1 instead.
        const std::size_t end = separator.empty() ? std::string_view::npos : text.find(separator, start);
        if (number == field) return std::string(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return std::nullopt;
        start = end + separator.size();
        ++number;
    }
}

std::string fileURL(const std::string& path) {
    if (path.empty()) return {};
    return QUrl::fromLocalFile(QString::fromStdString(path)).toEncoded().toStdString();
}

// The error_code overload reports a failed lookup as false instead of throwing, so a path that
// cannot be examined counts as absent.
bool filePathExist(const std::string& path) {
    std::error_code ignored;
    return !path.empty() && std::filesystem::exists(path, ignored);
}

const std::vector<std::string>& knowingTypes() {
    static const std::vector<std::string> kinds{"text", "image", "file"};
    return kinds;
}

// Without a "_" the whole string is compared: "image" and "image_png" are accepted, "images_png"
// is not.
bool isKnowingType(std::string_view type) {
    const std::string_view kind = type.substr(0, type.find('_'));
    for (const std::string& known : knowingTypes()) {
        if (kind == known) return true;
    }
    return false;
}

}  // namespace tessaly
