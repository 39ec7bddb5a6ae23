/*
 * Expands the items to be copied into the set of types other programs look for.
 * representationForWriting walks the items in order and passes each result to a Representation,
 * which keeps the first value of a type and ignores later ones. Text and file lists go out under
 * two types each, and an image may gain a PNG rendition. The order of the add calls therefore
 * decides which value wins.
 */
#include "platform/desktop/Pasteboard.h"
#include "platform/desktop/PasteboardReading.h"
#include "platform/desktop/QtBytes.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QUrl>

#include <algorithm>

namespace tessaly::platform {

namespace {

constexpr char kPlainText[] = "text/plain";
constexpr char kPlainTextUtf8[] = "text/plain;charset=utf-8";
constexpr char kUriList[] = "text/uri-list";
constexpr char kGnomeCopiedFiles[] = "x-special/gnome-copied-files";
constexpr char kPng[] = "image/png";

class Representation {
public:
    void add(std::string type, Bytes data) {
        // A linear search is enough for the handful of types in one copy.
        const bool offered =
            std::any_of(items_.begin(), items_.end(), [&](const PasteboardItem& item) { return item.type == type; });
        if (!offered) items_.push_back({std::move(type), std::move(data)});
    }
    // Moves the list out, so it has to be the last call on the object.
    std::vector<PasteboardItem> take() { return std::move(items_); }

private:
    std::vector<PasteboardItem> items_;
};

bool isPlainText(const std::string& type) { return type == kPlainText || type == kPlainTextUtf8; }
bool isImage(const std::string& type) { return type.rfind("image/", 0) == 0; }

// Most Linux programs read PNG but not TIFF, so every image also goes out as PNG.
std::optional<Bytes> pngRendition(const Bytes& encoded) {
    QImage image;
    // Data Qt cannot decode yields no rendition; the original image is still offered under its own
    // type.
    if (!image.loadFromData(toQByteArray(encoded))) return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Quality 80 is the fastest deflate level; the filters keep the size close to the default's.
    if (!image.save(&buffer, "PNG", 80)) return std::nullopt;
    return fromQByteArray(png);
}

void addFileUrls(Representation& out, const Bytes& uriList) {
    const auto files = localFilesOfUriList(uriList);
    if (files.empty()) return;
    QByteArray uris;
    QByteArray copied("copy");
    for (const auto& file : files) {
        const QByteArray url = QUrl::fromLocalFile(QString::fromStdString(file.string())).toEncoded();
        uris += url + "\r\n";
        copied += "\n" + url;
    }
    out.add(kUriList, fromQByteArray(uris));
    out.add(kGnomeCopiedFiles, fromQByteArray(copied));
}

}  // namespace

std::vector<PasteboardItem> representationForWriting(const std::vector<PasteboardItem>& items,
                                                     const std::optional<std::string>& hash) {
    Representation out;
    // Looked up before the loop, because a PNG later in the list must win over a rendition of an
    // earlier image; add() would otherwise keep the rendition.
    const bool hasPng =
        std::any_of(items.begin(), items.end(), [](const PasteboardItem& item) { return item.type == kPng; });
    bool renderedPng = hasPng;
    for (const auto& item : items) {
        if (isPlainText(item.type)) {
            out.add(kPlainText, item.data);
            out.add(kPlainTextUtf8, item.data);
        } else if (item.type == kUriList) {
            addFileUrls(out, item.data);
        } else if (isImage(item.type)) {
            out.add(item.type, item.data);
            if (!renderedPng) {
                if (auto png = pngRendition(item.data)) out.add(kPng, std::move(*png));
                // Set even when rendering failed, so at most one image is decoded and encoded per
                // write.
                renderedPng = true;
            }
        } else {
            out.add(item.type, item.data);
        }
    }
    // Added last, so an item that already carries this type keeps its value.
    if (hash) out.add(kHashPasteboardType, toBytes(*hash));
    return out.take();
}

}  // namespace tessaly::platform
