#pragma once

#include <QGroupBox>

#include <cstdint>

class QLabel;

namespace tessaly::sync {

// One box of the usage window: a day's volume and its daily limit.
class TrafficView : public QGroupBox {
public:
    explicit TrafficView(const QString& title, QWidget* parent = nullptr);

    // Both in bytes; a limit of 0 is no known limit.
    void showUsage(std::int64_t usage, std::int64_t limit);

    QLabel* usageLabel() const { return usageLabel_; }
    QLabel* limitLabel() const { return limitLabel_; }
    QLabel* usageSizeLabel() const { return usageSizeLabel_; }
    QLabel* limitSizeLabel() const { return limitSizeLabel_; }

private:
    QLabel* usageLabel_;
    QLabel* limitLabel_;
    QLabel* usageSizeLabel_;
    QLabel* limitSizeLabel_;
};

}  // namespace tessaly::sync
