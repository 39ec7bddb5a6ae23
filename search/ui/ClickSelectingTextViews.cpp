/*
 * Read-only text views that turn mouse presses into selections. A press in the segment view notes
 * its point and time and starts a one-shot timer; when that fires with the click still single and
 * undragged, the segment under the noted point is selected. A Shift press, a second press or a
 * drag stops the timer first, and the base class still handles each of these events. The paragraph
 * view needs no wait and selects during the press.
 */
#include "search/ui/ClickSelectingTextViews.h"

#include "search/SegmentStepping.h"

#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>

#include <cmath>

namespace tessaly::search {

namespace {

void makeReadOnly(QTextEdit& view) {
    view.setReadOnly(true);
    // Set after setReadOnly, which resets the interaction flags itself.
    view.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

}  // namespace

SegmentSelectingTextView::SegmentSelectingTextView(QWidget* parent) : QTextEdit(parent) {
    makeReadOnly(*this);
    segmentSelectionTask_.setSingleShot(true);
    connect(&segmentSelectionTask_, &QTimer::timeout, this, [this] {
        if (clickCount != 1 || !firstClickPoint || isDraggingSelection) return;
        // The point is kept in window coordinates, so it is mapped back to the viewport as that
        // lies when the timer fires.
        selectSegment(viewport()->mapFrom(window(), *firstClickPoint));
        firstClickPoint.reset();
        firstClickTime.reset();
        clickCount = 0;
    });
}

void SegmentSelectingTextView::cancelPending() {
    segmentSelectionTask_.stop();
    firstClickTime.reset();
    clickCount = 0;
}

void SegmentSelectingTextView::selectSegment(QPoint point) {
    const int position = cursorForPosition(point).position();
    const auto index = segmentAt(segments, position);
    if (!index) return;
    const TextRange range = segments[*index].range;
    QTextCursor cursor(document());
    cursor.setPosition(static_cast<int>(range.location));
    cursor.setPosition(static_cast<int>(range.end()), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void SegmentSelectingTextView::mousePressEvent(QMouseEvent* event) {
    if (event->modifiers().testFlag(Qt::ShiftModifier)) {
        cancelPending();
        QTextEdit::mousePressEvent(event);
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    // Catches a quick second press that arrives as a plain press: at the default of 300, a gap of
    // 299 ms cancels and one of 300 ms starts a new click.
    if (firstClickTime && firstClickTime->msecsTo(now) < doubleClickThreshold) {
        cancelPending();
        QTextEdit::mousePressEvent(event);
        return;
    }
    firstClickPoint = viewport()->mapTo(window(), event->position().toPoint());
    firstClickTime = now;
    clickCount = 1;
    isDraggingSelection = false;
    segmentSelectionTask_.start(doubleClickThreshold);
    QTextEdit::mousePressEvent(event);
}

void SegmentSelectingTextView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt reports the second press of a double click here rather than as a press.
    cancelPending();
    QTextEdit::mouseDoubleClickEvent(event);
}

void SegmentSelectingTextView::mouseMoveEvent(QMouseEvent* event) {
    if (firstClickPoint) {
        const QPoint at = viewport()->mapTo(window(), event->position().toPoint());
        const QPoint delta = at - *firstClickPoint;
        // With the default of 3, a move by (3, 0) is still a click and one by (3, 1), about 3.16
        // long, is a drag.
        if (std::hypot(delta.x(), delta.y()) > dragDistanceThreshold) {
            isDraggingSelection = true;
            segmentSelectionTask_.stop();
            firstClickPoint.reset();
            firstClickTime.reset();
            clickCount = 0;
        }
    }
    QTextEdit::mouseMoveEvent(event);
}

void SegmentSelectingTextView::mouseReleaseEvent(QMouseEvent* event) {
    isDraggingSelection = false;
    QTextEdit::mouseReleaseEvent(event);
}

ParagraphSelectingTextView::ParagraphSelectingTextView(QWidget* parent) : QTextEdit(parent) { makeReadOnly(*this); }

void ParagraphSelectingTextView::mousePressEvent(QMouseEvent* event) {
    // The base class goes first because it places its own cursor, which would undo the selection
    // made below.
    QTextEdit::mousePressEvent(event);
    const QTextBlock block = cursorForPosition(event->position().toPoint()).block();
    if (!block.isValid()) return;
    QTextCursor cursor(document());
    cursor.setPosition(block.position());
    // A block's length counts its paragraph separator: "abc" at 10 has length 4 and is selected
    // from 10 to 13.
    cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

}  // namespace tessaly::search
