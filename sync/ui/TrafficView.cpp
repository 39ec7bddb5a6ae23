/*
 * Lays out two captions with their values in a grid and refills the values on each showUsage().
 * usageRowOf() supplies the texts and the usage colour; until the first call both values read
 * "--".
 */
#include "sync/ui/TrafficView.h"

#include "sync/TrafficDisplay.h"
#include "sync/ui/ColouredText.h"

#include <QGridLayout>
#include <QLabel>

namespace tessaly::sync {

TrafficView::TrafficView(const QString& title, QWidget* parent)
    : QGroupBox(title, parent),
      usageLabel_(new QLabel(QStringLiteral("今日用量:"), this)),
      limitLabel_(new QLabel(QStringLiteral("每日限额:"), this)),
      usageSizeLabel_(new QLabel(QStringLiteral("--"), this)),
      limitSizeLabel_(new QLabel(QStringLiteral("--"), this)) {
    auto* grid = new QGridLayout(this);
    grid->addWidget(usageLabel_, 0, 0);
    grid->addWidget(usageSizeLabel_, 0, 1, Qt::AlignRight);
    grid->addWidget(limitLabel_, 1, 0);
    grid->addWidget(limitSizeLabel_, 1, 1, Qt::AlignRight);
    // QLabel would otherwise guess from the content whether the text is rich.
    limitSizeLabel_->setTextFormat(Qt::PlainText);
}

void TrafficView::showUsage(std::int64_t usage, std::int64_t limit) {
    const UsageRow row = usageRowOf(usage, limit);
    setColouredText(usageSizeLabel_, {{row.usage, row.usageColor}});
    limitSizeLabel_->setText(QString::fromStdString(row.limit));
    updateGeometry();
    // Applies the new text widths now instead of on a later event loop pass.
    if (layout()) layout()->activate();
}

}  // namespace tessaly::sync
