#pragma once

#include "search/TextSegmenter.h"

#include <QString>

namespace tessaly::search {

// A text view holding a clip's text counts each CR LF as one paragraph end, one position; every
// other UTF-16 unit is a position of its own. The positions of such a view's range as the range
// of the same characters in the stored text, clamped to it.
TextRange storedTextRange(const QString& stored, TextRange viewRange);

}  // namespace tessaly::search
