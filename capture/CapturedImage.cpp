#include "capture/CapturedImage.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <spdlog/spdlog.h>

#include <cstring>
#include <limits>
#include <utility>

namespace tessaly {

namespace {

constexpr int kLzwCompression = 1;   // the TIFF writer's code for LZW
constexpr int kDotsPerMeter = 2835;  // 72 dpi

// A copy holding only the pixels: no text chunks or resolution of the source survive. Opaque
// images go in as 24-bit RGB, which the TIFF writer takes without converting (the bytes are the
// same as from 32-bit RGB, only sooner).
QImage canonicalPixels(QImage decoded) {
    const QImage::Format format = decoded.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB888;
    // Converted in place where Qt can: the decoded pixels are not kept beside their copy.
    const QImage converted = std::move(decoded).convertToFormat(format);
    QImage pixels(converted.size(), converted.format());
    if (pixels.isNull()) return pixels;
    for (int y = 0; y < converted.height(); ++y) {
        std::memcpy(pixels.scanLine(y), converted.constScanLine(y), static_cast<std::size_t>(converted.bytesPerLine()));
    }
    pixels.setDotsPerMeterX(kDotsPerMeter);
    pixels.setDotsPerMeterY(kDotsPerMeter);
    return pixels;
}

}  // namespace

std::optional<Bytes> capturedImageTiff(const platform::PasteboardImage& image) {
    if (image.data.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
    QImage decoded;
    const auto format = image.type.rfind("image/", 0) == 0 ? image.type.substr(6) : std::string();
    if (!decoded.loadFromData(image.data.data(), static_cast<int>(image.data.size()), format.c_str()) &&
        !decoded.loadFromData(image.data.data(), static_cast<int>(image.data.size()))) {
        spdlog::warn("Capture: the copied image ({}) cannot be decoded", image.type);
        return std::nullopt;
    }
    const QImage pixels = canonicalPixels(std::move(decoded));
    if (pixels.isNull()) return std::nullopt;

    QByteArray tiff;
    QBuffer buffer(&tiff);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    writer.setCompression(kLzwCompression);
    if (!writer.write(pixels)) {
        spdlog::warn("Capture: the copied image cannot be written as TIFF: {}", writer.errorString().toStdString());
        return std::nullopt;
    }
    return Bytes(tiff.begin(), tiff.end());
}

}  // namespace tessaly
