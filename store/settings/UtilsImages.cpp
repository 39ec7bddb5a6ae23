/*
 * Scales an image to a requested size without keeping its proportions and encodes it as JPEG in
 * memory; a null image or a failed encode gives empty bytes.
 */
#include "store/settings/Utils.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <algorithm>

namespace tessaly {
namespace {

int wholePixels(double size) { return std::max(1, static_cast<int>(std::min(size, 1e6))); }

}  // namespace

Bytes Utils::resizeImage(const QImage& image, double width, double height) {
    if (image.isNull()) return {};
    const QImage drawn =
        image.scaled(wholePixels(width), wholePixels(height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!drawn.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG")) return {};
    return Bytes(jpeg.begin(), jpeg.end());
}

}  // namespace tessaly
