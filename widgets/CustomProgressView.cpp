/*
 * Draws a progress bar from stored numbers and colours. The setters keep a number as given and ask
 * for a repaint; limits are applied when paintEvent() gets the filled part from fillRect(), so
 * value and range can be set in any order.
 */
#include "widgets/CustomProgressView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tessaly::widgets {

// The track's alpha of 77 out of 255 makes it about 30 percent opaque.
CustomProgressView::CustomProgressView(QWidget* parent)
    : QWidget(parent), progressColor_(QColor(0x00, 0x7a, 0xff)), trackColor_(QColor(0x8e, 0x8e, 0x93, 77)) {}

void CustomProgressView::setDoubleValue(double value) {
    doubleValue_ = value;
    update();
}

void CustomProgressView::setMinValue(double value) {
    minValue_ = value;
    update();
}

void CustomProgressView::setMaxValue(double value) {
    maxValue_ = value;
    update();
}

void CustomProgressView::setProgressColor(const QColor& color) {
    progressColor_ = color;
    update();
}

void CustomProgressView::setTrackColor(const QColor& color) {
    trackColor_ = color;
    update();
}

void CustomProgressView::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    update();
}

std::optional<QRectF> CustomProgressView::fillRect(const QRectF& bounds, double value, double minValue,
                                                   double maxValue) {
    // Written as a negation so that a NaN limit ends here too; past this point the limits are
    // ordered, as std::clamp() requires.
    if (!(maxValue - minValue > 0)) return std::nullopt;
    const double clamped = std::clamp(value, minValue, maxValue);
    const double fraction = (clamped - minValue) / (maxValue - minValue);
    // A NaN value also fails this test and fills nothing.
    if (!(fraction > 0)) return std::nullopt;
    // A value of 25 in 0 to 100 fills 50 of a 200 wide bar.
    return QRectF(bounds.x(), bounds.y(), bounds.width() * fraction, bounds.height());
}

void CustomProgressView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    const QRectF bounds = rect();
    if (bounds.width() <= 0 || bounds.height() <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor_);
    painter.drawRoundedRect(bounds, cornerRadius_, cornerRadius_);
    if (const auto fill = fillRect(bounds, doubleValue_, minValue_, maxValue_)) {
        painter.setBrush(progressColor_);
        painter.drawRoundedRect(*fill, cornerRadius_, cornerRadius_);
    }
}

}  // namespace tessaly::widgets
