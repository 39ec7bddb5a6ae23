#include "app/ui/Images.h"

#include "resources/ResourceSet.h"
#include "widgets/HexColor.h"
#include "widgets/ImageTint.h"

#include <QPixmap>

TESSALY_RESOURCE_SET(app_images)

namespace tessaly {

QImage imageNamed(const std::string& name) {
    const auto& set = resources::resourceSet_app_images();
    const std::string path = name + ".png";
    if (!set.isFile(path)) return {};
    const auto file = set.open(path);
    QImage image;
    image.loadFromData(reinterpret_cast<const uchar*>(file.begin), static_cast<int>(file.size()), "PNG");
    return image;
}

QIcon iconNamed(const std::string& name, const std::optional<std::string>& tint) {
    QImage image = imageNamed(name);
    // An unknown name gives an empty icon.
    if (image.isNull()) return {};
    std::optional<QColor> color;
    if (tint) color = widgets::colorWithHexString(*tint);
    return QIcon(QPixmap::fromImage(widgets::imageTintedWithColor(image, color)));
}

}  // namespace tessaly
