#include "store/ImageThumbnail.h"

#include "store/Utils.h"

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
    const QImage drawn = image.scaled(wholePixels(width), wholePixels(height), Qt::IgnoreAspectRatio,
                                      Qt::SmoothTransformation);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!drawn.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG")) return {};
    return Bytes(jpeg.begin(), jpeg.end());
}

std::optional<std::string> imageBase64StringFromData(const Bytes& imageBytes) {
    if (imageBytes.empty() || imageBytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    QImage image;
    image.loadFromData(imageBytes.data(), static_cast<int>(imageBytes.size()));
    if (image.isNull() || image.height() == 0) return std::nullopt;

    // About 40 pixels high first; when that is wider than 120, scaled once more to 120 wide. Both
    // sizes are worked out before drawing so that the original is drawn once, straight at the
    // final size: a very wide image then never makes a huge intermediate bitmap.
    const float firstFactor = static_cast<float>(40.0 / image.height());
    double width = image.width() * static_cast<double>(firstFactor);
    double height = image.height() * static_cast<double>(firstFactor);
    const int firstWidth = wholePixels(width);
    if (firstWidth > 120) {
        const float secondFactor = static_cast<float>(120.0 / firstWidth);
        width = firstWidth * static_cast<double>(secondFactor);
        height = wholePixels(height) * static_cast<double>(secondFactor);
    }
    const Bytes jpeg = Utils::resizeImage(image, width, height);
    if (jpeg.empty()) return std::nullopt;
    const QByteArray base64 = QByteArray(reinterpret_cast<const char*>(jpeg.data()), static_cast<qsizetype>(jpeg.size())).toBase64();
    return base64.toStdString();
}

}  // namespace tessaly
