#include "search/ui/SearchItemCell.h"

#include "platform/KeyTable.h"
#include "search/KeyMan.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <array>

namespace tessaly::search {

namespace {

constexpr std::array<std::uint16_t, 5> kColumnKeys = {key::kY, key::kU, key::kI, key::kO, key::kP};

QString kindOf(const HistoryModel& record) {
    const std::string type = record.type().value_or("");
    const std::string kind = type.substr(0, type.find('_'));
    if (kind == "image") return QStringLiteral("图片");
    if (kind == "file") return QStringLiteral("文件");
    return QStringLiteral("文本");
}

QString ageOf(const HistoryModel& record) {
    if (!record.timestamp()) return {};
    return QDateTime::fromSecsSinceEpoch(*record.timestamp()).toString(QStringLiteral("MM-dd HH:mm"));
}

bool isImage(const HistoryModel& record) { return record.type().value_or("").rfind("image", 0) == 0; }

}  // namespace

QString SearchItemCell::pasteBadge(int index) {
    if (index < 0 || index >= static_cast<int>(kColumnKeys.size())) return {};
    return QString::fromStdString(
        platform::combinationLabel({kColumnKeys[static_cast<std::size_t>(index)], platform::modifier::kCommand}));
}

SearchItemCell::SearchItemCell(int index, QWidget* parent) : QWidget(parent), index_(index) {
    setAttribute(Qt::WA_Hover);
}

void SearchItemCell::setHistory(std::shared_ptr<HistoryModel> history) {
    history_ = std::move(history);
    thumbnail_ = {};
    if (history_ && isImage(*history_) && history_->content()) {
        QImage image;
        if (image.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(*history_->content())))) {
            thumbnail_ = QPixmap::fromImage(image);
        }
    }
    setVisible(history_ != nullptr);
    update();
}

void SearchItemCell::setItemSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

void SearchItemCell::setCurrentRow(bool currentRow) {
    if (currentRow_ == currentRow) return;
    currentRow_ = currentRow;
    update();
}

QString SearchItemCell::badgeText() const { return currentRow_ ? pasteBadge(index_) : QString(); }

void SearchItemCell::paintEvent(QPaintEvent*) {
    if (!history_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(frame, 6, 6);
    painter.fillPath(path, highlighted_ ? QColor(0xF2, 0xF4, 0xF8) : QColor(Qt::white));
    painter.setPen(selected_ ? QPen(QColor(0x2F, 0x7C, 0xF6), 2) : QPen(QColor(0, 0, 0, 40), 1));
    painter.drawPath(path);

    const QRect footer(8, height() - 22, width() - 16, 16);
    const QRect body(8, 8, width() - 16, height() - 34);
    if (!thumbnail_.isNull()) {
        const QPixmap scaled = thumbnail_.scaled(body.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawPixmap(body.x() + (body.width() - scaled.width()) / 2,
                           body.y() + (body.height() - scaled.height()) / 2, scaled);
    } else {
        QString text = QString::fromStdString(isImage(*history_) ? history_->file_name().value_or("")
                                                                 : history_->content().value_or(""));
        if (history_->type().value_or("").rfind("file", 0) == 0 && history_->file_name()) {
            text = QString::fromStdString(*history_->file_name());
        }
        painter.setPen(QColor(0x22, 0x22, 0x22));
        QFont font = painter.font();
        font.setPointSizeF(10);
        painter.setFont(font);
        const QFontMetrics metrics(font);
        const int lines = std::max(1, body.height() / metrics.lineSpacing());
        const QString shown =
            metrics.elidedText(text.simplified(), Qt::ElideRight, body.width() * lines - metrics.averageCharWidth());
        painter.drawText(body, Qt::TextWordWrap | Qt::AlignTop | Qt::AlignLeft, shown);
    }

    QFont small = painter.font();
    small.setPointSizeF(8);
    painter.setFont(small);
    painter.setPen(QColor(0x88, 0x88, 0x88));
    painter.drawText(footer, Qt::AlignLeft | Qt::AlignVCenter,
                     kindOf(*history_) + QStringLiteral("  ") + ageOf(*history_));
    if (history_->favourite().value_or(0) > 0) {
        painter.setPen(QColor(0xE5, 0x48, 0x4D));
        painter.drawText(footer, Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("♥"));
    }
    const QString badge = badgeText();
    if (!badge.isEmpty()) {
        const QFontMetrics metrics(small);
        const int width = std::max(25, metrics.horizontalAdvance(pasteBadge(0)) + 10);
        const QRectF chip(footer.right() - width, footer.y(), width, footer.height());
        QPainterPath chipPath;
        chipPath.addRoundedRect(chip, 4, 4);
        painter.fillPath(chipPath, QColor(0x2F, 0x7C, 0xF6, selected_ ? 255 : 150));
        painter.setPen(Qt::white);
        painter.drawText(chip, Qt::AlignCenter, badge);
    }
}

void SearchItemCell::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    if (clicked) clicked(index_);
}

void SearchItemCell::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    if (doubleClicked) doubleClicked(index_);
}

void SearchItemCell::enterEvent(QEnterEvent*) {
    highlighted_ = true;
    update();
}

void SearchItemCell::leaveEvent(QEvent*) {
    highlighted_ = false;
    update();
}

}  // namespace tessaly::search
