#pragma once

#include "search/SearchItemContent.h"

#include <QImage>

namespace tessaly::search {

// The image of an item cell's button: drawn into the program, tinted (pink filled favourite,
// grey favourite and delete, blue preview, purple plug-ins) and fitted into 15 x 15. Made once;
// a null image when it cannot be made.
const QImage& itemButtonIcon(ItemButton button);

}  // namespace tessaly::search
