#include "vault/ui/VaultImages.h"

#include "resources/ResourceSet.h"
#include "widgets/ImageTint.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

TESSALY_RESOURCE_SET(vault_images)

namespace tessaly {

QPixmap vaultImage(const QString& name, int size) {
    const auto& set = resources::resourceSet_vault_images();
    const std::string path = name.toStdString() + ".svg";
    if (!set.isFile(path)) return {};
    const auto file = set.open(path);
    QSvgRenderer renderer(QByteArray::fromRawData(file.begin, static_cast<qsizetype>(file.size())));
    if (!renderer.isValid()) return {};
    const qreal scale = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QImage image(QSize(size, size) * scale, QImage::Format_ARGB32_Premultiplied);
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
