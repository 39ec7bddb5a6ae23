#pragma once

class QWidget;

namespace tessaly {

// Moves a window so that it stands in the middle of the primary screen's available area (the
// screen less its panels). Nothing happens without a screen.
void centreOnPrimaryScreen(QWidget& window);

}  // namespace tessaly
