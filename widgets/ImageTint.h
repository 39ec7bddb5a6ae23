#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>

#include <optional>

namespace tessaly::widgets {

// A copy of the image whose opaque pixels take the colour (source-atop): the alpha of every
// pixel stays as it was. Without a colour the copy is untouched.
QImage imageTintedWithColor(const QImage& image, const std::optional<QColor>& color);

// The same for every size of an icon.
QIcon iconTintedWithColor(const QIcon& icon, const std::optional<QColor>& color);

}  // namespace tessaly::widgets
