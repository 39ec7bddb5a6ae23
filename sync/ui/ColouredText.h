#pragma once

#include "sync/TrafficDisplay.h"

#include <vector>

class QLabel;

namespace tessaly::sync {

// Gives the label a rich text made of the runs in order, each in its colour (an empty colour
// keeps the label's own); the texts are escaped.
void setColouredText(QLabel* label, const std::vector<ColouredRun>& runs);

}  // namespace tessaly::sync
