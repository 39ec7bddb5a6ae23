#include "store/files/ImageThumbnail.h"

#include "core/Base64.h"
#include "store/settings/Utils.h"

#include <QImage>

#include <algorithm>

namespace tessaly {
namespace {

int wholePixels(double size) { return std::max(1, static_cast<int>(std::min(size, 1e6))); }

}  // namespace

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
    return base64Encode(jpeg);
}

}  // namespace tessaly
