/*
 * Wraps a label with QTextLayout into as many lines as the height holds, elides the last one when
 * text remains, then trims the lines and measures them. The line limit comes from the font's
 * metrics, so layout and metrics must use the same font.
 */
#include "search/ItemLabelLayout.h"

#include <QFontMetrics>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace tessaly::search {

ItemLabelLines layoutItemLabel(const QString& text, const QFont& font, int width, int height) {
    ItemLabelLines result;
    if (text.isEmpty() || width <= 0) return result;
    const QFontMetrics metrics(font);
    // Line spacing is line height plus leading: with 16 and 2, a height of 52 allows (52 + 2) / 18
    // = 3 lines, which measure 3 * 18 - 2 = 52 again.
    result.lineSpacing = metrics.lineSpacing();
    // n lines take n line heights and n - 1 leadings.
    const int most = std::max(1, (height + metrics.leading()) / std::max(1, result.lineSpacing));

    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int end = 0;
    while (static_cast<int>(result.lines.size()) < most) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        result.lines << text.mid(line.textStart(), line.textLength());
        end = line.textStart() + line.textLength();
    }
    layout.endLayout();
    if (result.lines.isEmpty()) return result;
    if (end < text.size()) {
        // The rest of the text runs into the last line, cut with an ellipsis at its end.
        const int lastStart = end - static_cast<int>(result.lines.back().size());
        result.lines.back() = metrics.elidedText(text.mid(lastStart), Qt::ElideRight, width);
    }
    // Trimming has to follow the cut above, which finds the last line's start from its untrimmed
    // length.
    for (auto& line : result.lines) {
        while (line.endsWith(QLatin1Char(' '))) line.chop(1);
    }
    const auto count = static_cast<int>(result.lines.size());
    result.height = count * result.lineSpacing - metrics.leading();
    return result;
}

}  // namespace tessaly::search
