/*
 * Renders a named SVG resource at the screen's pixel density and, for template icons, recolours
 * the result.
 */
#include "vault/ui/VaultImages.h"

#include "widgets/ImageTint.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace tessaly {

QPixmap vaultImage(const QString& name, int size) {
    QSvgRenderer renderer(QStringLiteral(":/vault/%1.svg").arg(name));
    if (!renderer.isValid()) return {};
    const qreal scale = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // The size is in logical pixels: 18 at a ratio of 2 gives 36 by 36 pixels, which the ratio set
    // below lays out as 18 again.
    QImage image(QSize(size, size) * scale, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels, and a drawing need not cover them all.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    image.setDevicePixelRatio(scale);
    return QPixmap::fromImage(image);
}

QIcon vaultTemplateIcon(const QString& name, const QColor& color, int size) {
    const QPixmap shape = vaultImage(name, size);
    if (shape.isNull()) return {};
    QImage tinted = widgets::imageTintedWithColor(shape.toImage(), color);
    return QIcon(QPixmap::fromImage(tinted));
}

}  // namespace tessaly
