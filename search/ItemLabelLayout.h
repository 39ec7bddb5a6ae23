#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace tessaly::search {

// The lines a clip's card shows of its label: wrapped at word boundaries (anywhere inside a word
// longer than a line) to `width` pixels, as many whole lines as `height` holds (at least one).
// When text is left over, the last line shown ends with "…".
struct ItemLabelLines {
    QStringList lines;
    int lineSpacing = 0;
    // The lines' height as drawn: every line's height and the leading between them.
    int height = 0;
};

ItemLabelLines layoutItemLabel(const QString& text, const QFont& font, int width, int height);

}  // namespace tessaly::search
