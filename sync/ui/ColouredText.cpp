/*
 * Joins coloured runs into one HTML text for a label, escaping each text so that "<" shows as
 * typed.
 */
#include "sync/ui/ColouredText.h"

#include <QLabel>
#include <QString>

namespace tessaly::sync {

void setColouredText(QLabel* label, const std::vector<ColouredRun>& runs) {
    QString html;
    for (const auto& run : runs) {
        const QString text = QString::fromStdString(run.text).toHtmlEscaped();
        if (run.color.empty())
            html += text;
        else
            html += QStringLiteral("<span style=\"color:%1\">%2</span>").arg(QString::fromStdString(run.color), text);
    }
    // Set explicitly, since Qt's guess could show an escaped "&amp;" literally.
    label->setTextFormat(Qt::RichText);
    label->setText(html);
}

}  // namespace tessaly::sync
