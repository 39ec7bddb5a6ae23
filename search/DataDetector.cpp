/*
 * Finds links and phone numbers in a text and returns them with positions in UTF-16 units, as
 * QString counts. Links come from one regular expression whose matches are trimmed at the end.
 * Phone numbers come from libphonenumber, which is given the text in pieces and as UTF-8, so its
 * positions are converted twice: from bytes to units, then from the piece to the whole text.
 * matches() joins the two lists, drops phone numbers that touch a link and sorts by position.
 */
#include "search/DataDetector.h"

#include <QLocale>
#include <QRegularExpression>

#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <limits>
#include <string>

namespace tessaly::search {

namespace {

using i18n::phonenumbers::PhoneNumberMatch;
using i18n::phonenumbers::PhoneNumberMatcher;
using i18n::phonenumbers::PhoneNumberUtil;

struct Piece {
    qsizetype location = 0;
    qsizetype length = 0;
};

// The characters an address may hold (RFC 3986); anything else, Chinese text included, ends it.
const QString kUrlChars = QStringLiteral(R"([A-Za-z0-9\-._~:/?#\[\]@!$&'()*+,;=%])");

const QRegularExpression& linkPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(
            R"((?<scheme>\b(?:https?|ftp)://%1+))"
            R"(|(?<mail>(?<![A-Za-z0-9._%+\-])[A-Za-z0-9._%+\-]+@[A-Za-z0-9\-]+(?:\.[A-Za-z0-9\-]+)*\.[A-Za-z]{2,}))"
            R"(|(?<www>(?<![A-Za-z0-9./@\-])www\.[A-Za-z0-9\-]+(?:\.[A-Za-z0-9\-]+)+(?:[/?#]%1*)?))")
            .arg(kUrlChars),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Drops the punctuation that ends a sentence rather than the address; a closing bracket stays
// when the address opened it.
qsizetype trimmedLinkLength(QStringView link) {
    qsizetype length = link.size();
    while (length > 0) {
        const QChar last = link[length - 1];
        if (QStringLiteral(".,;:!?'\"").contains(last)) {
            --length;
            continue;
        }
        const auto closes = [&](QChar open, QChar close) {
            if (last != close) return false;
            const auto piece = link.first(length);
            return piece.count(open) < piece.count(close);
        };
        if (closes(u'(', u')') || closes(u'[', u']')) {
            --length;
            continue;
        }
        break;
    }
    return length;
}

}  // namespace

DataDetector::DataDetector(unsigned kinds, QString phoneRegion)
    : kinds_(kinds), region_(phoneRegion.isEmpty() ? defaultPhoneRegion() : std::move(phoneRegion)) {}

QString DataDetector::defaultPhoneRegion() {
    const auto territory = QLocale::system().territory();
    const QString code = territory == QLocale::AnyTerritory ? QString() : QLocale::territoryToCode(territory);
    // Anything but a two-letter code, an unknown territory included, falls back to CN.
    return code.size() == 2 ? code : QStringLiteral("CN");
}

std::vector<DataMatch> DataDetector::links(const QString& text) const {
    std::vector<DataMatch> found;
    auto it = linkPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        const qsizetype length =
            trimmedLinkLength(QStringView(text).mid(match.capturedStart(), match.capturedLength()));
        if (length == 0) continue;
        DataMatch link;
        link.kind = DataMatch::Kind::link;
        link.location = match.capturedStart();
        link.length = length;
        const QString written = text.mid(match.capturedStart(), length);
        // capturedStart is -1 for a group that took no part in the match.
        if (match.capturedStart(u"mail") >= 0) {
            link.url = QStringLiteral("mailto:") + written;
        } else if (match.capturedStart(u"www") >= 0) {
            link.url = QStringLiteral("http://") + written;
        } else {
            link.url = written;
        }
        found.push_back(std::move(link));
    }
    return found;
}

namespace {

// The matcher's time grows with the square of its text's length, so a long text goes to it in
// pieces of about this many units, cut at a letter (which no phone number holds).
constexpr qsizetype kPhonePiece = 2048;

std::vector<Piece> phonePieces(const QString& text) {
    std::vector<Piece> pieces;
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (size - start > kPhonePiece) {
        // The cut moves forward to the next letter, so a piece may be longer than kPhonePiece. A
        // text of 5000 letters gives pieces of 2048, 2048 and 904; without a later letter the
        // piece runs to the end of the text and nothing is left over.
        qsizetype cut = start + kPhonePiece;
        while (cut < size && !text[cut].isLetter()) ++cut;
        pieces.push_back({start, cut - start});
        start = cut;
    }
    if (start < size) pieces.push_back({start, size - start});
    return pieces;
}

}  // namespace

std::vector<DataMatch> DataDetector::phoneNumbers(const QString& text) const {
    std::vector<DataMatch> found;
    for (const auto& piece : phonePieces(text)) {
        for (auto& match : phoneNumbersInPiece(text.mid(piece.location, piece.length))) {
            // Turns a position in the piece into one in the text: 10 in a piece that starts at
            // 2048 becomes 2058.
            match.location += piece.location;
            found.push_back(std::move(match));
        }
    }
    return found;
}

std::vector<DataMatch> DataDetector::phoneNumbersInPiece(const QString& text) const {
    std::vector<DataMatch> found;
    const QByteArray utf8 = text.toUtf8();
    const std::string bytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    PhoneNumberMatcher matcher(*PhoneNumberUtil::GetInstance(), bytes, region_.toStdString(), PhoneNumberMatcher::VALID,
                               std::numeric_limits<int>::max());
    // The matcher counts UTF-8 bytes; its matches come in order, so one walk converts them all.
    std::size_t byte = 0;
    std::int64_t unit = 0;
    // Moves forward only, so the targets must not decrease. With two Chinese characters of three
    // bytes each before a number, byte 6 becomes unit 2.
    const auto unitAt = [&](std::size_t target) {
        while (byte < target && byte < bytes.size()) {
            const auto lead = static_cast<unsigned char>(bytes[byte]);
            const std::size_t width = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            // A character of four bytes in UTF-8 is a surrogate pair in QString and counts as two
            // units.
            unit += width == 4 ? 2 : 1;
            byte += width;
        }
        return unit;
    };
    PhoneNumberMatch match;
    while (matcher.HasNext()) {
        if (!matcher.Next(&match)) break;
        const auto start = static_cast<std::size_t>(match.start());
        DataMatch phone;
        phone.kind = DataMatch::Kind::phone;
        phone.location = unitAt(start);
        // The end is asked for after the start, as the walk cannot go back.
        phone.length = unitAt(start + static_cast<std::size_t>(match.length())) - phone.location;
        phone.number = QString::fromStdString(match.raw_string());
        found.push_back(std::move(phone));
    }
    return found;
}

std::vector<DataMatch> DataDetector::matches(const QString& text) const {
    std::vector<DataMatch> all;
    if (text.isEmpty()) return all;
    if (kinds_ & kLinks) all = links(text);
    if (kinds_ & kPhoneNumbers) {
        // A copy of the links alone, because the loop adds to `all` while the overlap test still
        // runs over them.
        const std::vector<DataMatch> linkMatches = all;
        for (auto& phone : phoneNumbers(text)) {
            // The digits of an address are part of the address.
            const bool inLink = std::any_of(linkMatches.begin(), linkMatches.end(), [&](const DataMatch& link) {
                // Ranges are half open: a number starting at 20 does not touch a link covering 0
                // to 19, one starting at 19 does.
                return phone.location < link.location + link.length && link.location < phone.location + phone.length;
            });
            if (!inLink) all.push_back(std::move(phone));
        }
        // Links and numbers are each in order already, but the numbers were appended after all the
        // links.
        std::stable_sort(all.begin(), all.end(),
                         [](const DataMatch& a, const DataMatch& b) { return a.location < b.location; });
    }
    return all;
}

}  // namespace tessaly::search
