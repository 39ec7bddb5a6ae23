#pragma once

#include "search/ViewGeometry.h"

#include <QColor>

#include <optional>

class QWidget;

namespace tessaly::search {

// A widget's geometry as a y-up frame in its parent (Qt's y = parent height - y - height), and
// back: the panel's hand-made layouts keep their numbers.
ViewFrame frameOf(const QWidget* view);
void setFrame(QWidget* view, const ViewFrame& frame);

// The reference is the moved view's parent or a sibling; in any other relation nothing moves.
FrameRelation relationOf(const QWidget* moved, const QWidget* reference);
void alignRight(QWidget* moved, const QWidget* reference);
void alignCenterY(QWidget* moved, const QWidget* reference);

// Takes every child widget out of the view, last first: each is hidden and loses its parent,
// so whoever keeps it (a cache of badges) may add it again. Nothing without children.
void removeAllSubviews(QWidget* view);

// The background of a widget that paints one (autoFillBackground): the colour, or none. A
// widget that paints no background of its own is left as it is.
void setLayerBackgroundColor(QWidget* view, const std::optional<QColor>& color);

}  // namespace tessaly::search
