/*
 * Builds a small test picture and converts it to and from encoded bytes in memory, so that tests
 * can compare pixels after a round trip.
 */
#include "tests/support/ImageFixtures.h"
#include "platform/desktop/QtBytes.h"

#include <QBuffer>
#include <QByteArray>

namespace tessaly::platform::testing {

QImage patternImage() {
    QImage image(7, 5, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        // The last pixel, x 6 and y 4, gets 180, 200 and 100, so no channel exceeds 255.
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgba(x * 30, y * 50, (x + y) * 10, 255));
    }
    return image;
}

Bytes encodeImage(const QImage& image, const char* format) {
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return fromQByteArray(encoded);
}

QImage decodeImage(const Bytes& bytes) {
    QImage image;
    image.loadFromData(toQByteArray(bytes));
    // One common pixel format lets images from different codecs be compared directly.
    return image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace tessaly::platform::testing
