#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace tessaly::search {

// One link or phone number found in a text, with its place in UTF-16 code units.
class DataMatch {
public:
    enum class Kind { link, phone };

    Kind kind = Kind::link;
    std::int64_t location = 0;
    std::int64_t length = 0;
    QString url;     // a link: what opening it opens (a "www." host gets http://, an address mailto:)
    QString number;  // a phone number: the digits as written
};

// Finds links (http, https and ftp addresses, "www." hosts, e-mail addresses; trailing
// punctuation stays outside) and phone numbers (the numbering plan's valid numbers, for the
// region of the system's locale, else China). Matches come in text order and never overlap.
class DataDetector {
public:
    enum Kinds : unsigned { kLinks = 1, kPhoneNumbers = 2, kAll = 3 };

    explicit DataDetector(unsigned kinds = kAll, QString phoneRegion = {});

    std::vector<DataMatch> matches(const QString& text) const;

    // The two-letter region of the system's locale, or "CN" when it names none.
    static QString defaultPhoneRegion();

private:
    std::vector<DataMatch> links(const QString& text) const;
    std::vector<DataMatch> phoneNumbers(const QString& text) const;
    std::vector<DataMatch> phoneNumbersInPiece(const QString& text) const;

    unsigned kinds_;
    QString region_;
};

}  // namespace tessaly::search
