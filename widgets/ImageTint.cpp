/*
 * Tints by painting the colour over a converted copy of the image; icons go through the same
 * routine size by size.
 */
#include "widgets/ImageTint.h"

#include <QPainter>
#include <QPixmap>

namespace tessaly::widgets {

QImage imageTintedWithColor(const QImage& image, const std::optional<QColor>& color) {
    if (!color || image.isNull()) return image.copy();
    QImage tinted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&tinted);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(tinted.rect(), *color);
    // Painting must finish before the image it draws on is returned.
    painter.end();
    return tinted;
}

QIcon iconTintedWithColor(const QIcon& icon, const std::optional<QColor>& color) {
    if (!color) return icon;
    QIcon tinted;
    // An icon that reports no sizes yields an empty icon.
    for (const QSize& size : icon.availableSizes()) {
        tinted.addPixmap(QPixmap::fromImage(imageTintedWithColor(icon.pixmap(size).toImage(), color)));
    }
    return tinted;
}

}  // namespace tessaly::widgets
