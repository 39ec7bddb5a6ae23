#pragma once

#include "search/TextSegmenter.h"

#include <QDateTime>
#include <QPoint>
#include <QTextEdit>
#include <QTimer>

#include <optional>
#include <vector>

namespace tessaly::search {

// A read-only text in which a single click selects the segment under it once the double-click
// wait has passed without a second click; double clicks, Shift-clicks and drags select as usual.
class SegmentSelectingTextView : public QTextEdit {
    Q_OBJECT
public:
    explicit SegmentSelectingTextView(QWidget* parent = nullptr);

    std::vector<TextSegment> segments;
    std::optional<QPoint> firstClickPoint;  // window coordinates
    std::optional<QDateTime> firstClickTime;
    std::int64_t clickCount = 0;
    bool isDraggingSelection = false;
    int doubleClickThreshold = 300;  // ms
    double dragDistanceThreshold = 3;

    // Selects the first segment that holds the character under the point (view coordinates).
    void selectSegment(QPoint point);
    bool segmentSelectionPending() const { return segmentSelectionTask_.isActive(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void cancelPending();
    QTimer segmentSelectionTask_;
};

// A read-only text in which every click selects the whole paragraph under it.
class ParagraphSelectingTextView : public QTextEdit {
    Q_OBJECT
public:
    explicit ParagraphSelectingTextView(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace tessaly::search
