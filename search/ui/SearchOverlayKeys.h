#pragma once

#include "search/KeyMan.h"

class QKeyEvent;
class QWidget;

namespace tessaly::search {

class BaseSearchOverlyViewController;

// A key press in the panel while an overlay is over it: the overlay's key table decides. What it
// leaves goes on only where a text view shows: copy and select-all to a focused text, and every
// key to a focused help page (which scrolls); all else is dropped. True: the press is taken.
bool overlayTakesKey(BaseSearchOverlyViewController& overlay, QWidget* focus, const KeyPress& press,
                     const QKeyEvent& event);

}  // namespace tessaly::search
