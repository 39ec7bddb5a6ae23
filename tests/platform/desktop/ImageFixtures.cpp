/*
 * Draws a small opaque image whose pixel colours follow from their position, and turns images into
 * encoded bytes and back, so that a test can compare pixels after a round trip.
 */
#include "ImageFixtures.h"

#include <QBuffer>
#include <QByteArray>

namespace tessaly::platform::testing {

QImage patternImage() {
    QImage image(7, 5, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgba(x * 30, y * 50, (x + y) * 10, 255));
    }
    return image;
}

Bytes encodeImage(const QImage& image, const char* format) {
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return Bytes(encoded.begin(), encoded.end());
}

QImage decodeImage(const Bytes& bytes) {
    QImage image;
    image.loadFromData(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    // QImage equality takes the format into account, so the result is brought to the one
    // patternImage draws in.
    return image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace tessaly::platform::testing
