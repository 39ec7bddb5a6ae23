/*
 * Loads the compiled-in PNG images by name and turns them into icons, tinted on request.
 */
#include "app/ui/Images.h"

#include "widgets/HexColor.h"
#include "widgets/ImageTint.h"

#include <QPixmap>

// Q_INIT_RESOURCE cannot be used inside a namespace, hence this function at global scope.
static void initImages() { Q_INIT_RESOURCE(images); }

namespace tessaly {

QImage imageNamed(const std::string& name) {
    static const bool loaded = (initImages(), true);
    (void)loaded;
    return QImage(QStringLiteral(":/images/") + QString::fromStdString(name) + QStringLiteral(".png"));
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
