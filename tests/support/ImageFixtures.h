#pragma once

#include "core/Bytes.h"

#include <QImage>

namespace tessaly::platform::testing {

// A small image with distinct pixels, so a wrong decode shows.
QImage patternImage();
Bytes encodeImage(const QImage& image, const char* format);
QImage decodeImage(const Bytes& bytes);

}  // namespace tessaly::platform::testing
