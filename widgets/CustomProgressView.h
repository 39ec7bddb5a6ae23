#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <optional>

namespace tessaly::widgets {

// A flat progress bar: a rounded track with a rounded fill from the left. The value is clamped
// to [minValue, maxValue]; with maxValue not above minValue only the track is drawn.
class CustomProgressView : public QWidget {
    Q_OBJECT

public:
    explicit CustomProgressView(QWidget* parent = nullptr);

    double doubleValue() const { return doubleValue_; }
    void setDoubleValue(double value);
    double minValue() const { return minValue_; }
    void setMinValue(double value);
    double maxValue() const { return maxValue_; }
    void setMaxValue(double value);
    // Kept only; the drawing does not use it.
    bool isIndeterminate() const { return isIndeterminate_; }
    void setIndeterminate(bool on) { isIndeterminate_ = on; }

    QColor progressColor() const { return progressColor_; }
    void setProgressColor(const QColor& color);
    QColor trackColor() const { return trackColor_; }
    void setTrackColor(const QColor& color);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);

    // The filled part of `bounds`, nullopt when nothing is filled.
    static std::optional<QRectF> fillRect(const QRectF& bounds, double value, double minValue, double maxValue);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double doubleValue_ = 0;
    double minValue_ = 0;
    double maxValue_ = 100;
    bool isIndeterminate_ = false;
    QColor progressColor_;
    QColor trackColor_;
    double cornerRadius_ = 4;
};

}  // namespace tessaly::widgets
