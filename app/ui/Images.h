#pragma once

#include <QIcon>
#include <QImage>

#include <optional>
#include <string>

namespace tessaly {

// The program's images by name (compiled-in resources); a null image for an unknown name.
QImage imageNamed(const std::string& name);
// The image, tinted with the "#rrggbb" colour when one is given.
QIcon iconNamed(const std::string& name, const std::optional<std::string>& tint = std::nullopt);

}  // namespace tessaly
