/*
 * Turns the types another program offers into one PasteboardContents. Bytes come only through the
 * caller's callback, which keeps the parsing apart from any clipboard object. Files, image, text
 * and hash are read in turn and independently, so one copy can fill several fields. Each reader
 * checks the offered list before it asks for bytes, and a type that cannot be read leaves its
 * field at the default.
 */
#include "platform/desktop/PasteboardReading.h"
#include "core/Utf8.h"
#include "platform/desktop/QtBytes.h"

#include <QByteArray>
#include <QImageReader>
#include <QString>
#include <QUrl>

#include <algorithm>

namespace tessaly::platform {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool offers(const std::vector<std::string>& types, const std::string& type) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

bool isDecodableImageType(const std::string& type) {
    if (type.rfind("image/", 0) != 0) return false;
    // Asked of Qt once and kept; an image format Qt cannot decode is passed over in favour of a
    // later one.
    static const QList<QByteArray> decodable = QImageReader::supportedMimeTypes();
    return decodable.contains(QByteArray::fromStdString(type));
}

std::optional<std::string> readText(const std::vector<std::string>& types, const OfferedData& data) {
    for (const char* type : {"text/plain;charset=utf-8", "text/plain"}) {
        if (!offers(types, type)) continue;
        // An empty value counts as missing, so the next type gets its turn.
        if (auto bytes = data(type); bytes && !bytes->empty()) {
            const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
            // Well-formed text is taken as it is: a big copy is not converted twice. Qt's decoder
            // drops a byte order mark, so text holding one goes through it like malformed text.
            if (isValidUtf8(text) && text.find(kByteOrderMark) == std::string_view::npos) return std::string(text);
            // Invalid UTF-8 from another program becomes replacement characters, never bad bytes.
            return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString();
        }
    }
    return std::nullopt;
}

std::vector<std::filesystem::path> readFiles(const std::vector<std::string>& types, const OfferedData& data) {
    for (const char* type : {"text/uri-list", "x-special/gnome-copied-files"}) {
        if (!offers(types, type)) continue;
        if (auto bytes = data(type)) {
            auto files = localFilesOfUriList(*bytes);
            // A list without local files, such as one of web links only, falls through to the
            // second type.
            if (!files.empty()) return files;
        }
    }
    return {};
}

std::optional<PasteboardImage> readImage(const std::vector<std::string>& types, const OfferedData& data) {
    // The offering program's own order decides: the first decodable type with data wins.
    for (const auto& type : types) {
        if (!isDecodableImageType(type)) continue;
        if (auto bytes = data(type); bytes && !bytes->empty()) return PasteboardImage{type, std::move(*bytes)};
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::filesystem::path> localFilesOfUriList(const Bytes& uriList) {
    std::vector<std::filesystem::path> files;
    const QString text = QString::fromUtf8(toQByteArray(uriList));
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Trimming also removes the CR that splitting a CRLF list at LF leaves behind.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const QUrl url(line, QUrl::StrictMode);
        if (url.isValid() && url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
    }
    return files;
}

PasteboardContents readOfferedContents(const std::vector<std::string>& types, const OfferedData& data) {
    PasteboardContents contents;
    contents.hasItems = !types.empty();
    if (!contents.hasItems) return contents;
    contents.files = readFiles(types, data);
    contents.image = readImage(types, data);
    contents.string = readText(types, data);
    if (offers(types, kHashPasteboardType)) {
        if (auto bytes = data(kHashPasteboardType)) contents.hash = toString(*bytes);
    }
    return contents;
}

}  // namespace tessaly::platform
