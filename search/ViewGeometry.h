#pragma once

namespace tessaly::search {

// A view's rectangle in its parent's coordinates with y growing upwards: the bottom edge is y,
// the top edge y + height. The panel's hand-made layouts (badge stacks, button columns) are
// written in these terms; ui/SearchViewGeometry.h converts to and from widget geometry once.
struct ViewFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const ViewFrame&) const = default;
};

struct ViewPoint {
    double x = 0;
    double y = 0;
    bool operator==(const ViewPoint&) const = default;
};

struct ViewSize {
    double width = 0;
    double height = 0;
    bool operator==(const ViewSize&) const = default;
};

// Each setter changes one component and keeps the others.
inline double left(const ViewFrame& f) { return f.x; }
inline double top(const ViewFrame& f) { return f.y + f.height; }
inline double right(const ViewFrame& f) { return f.x + f.width; }
inline double bottom(const ViewFrame& f) { return f.y; }
inline ViewPoint origin(const ViewFrame& f) { return {f.x, f.y}; }
inline ViewSize size(const ViewFrame& f) { return {f.width, f.height}; }
inline void setLeft(ViewFrame& f, double value) { f.x = value; }
// Not the inverse of top(): the origin becomes value + height, so the top is value + 2 x height.
// Badge stacks rely on exactly this step.
inline void setTop(ViewFrame& f, double value) { f.y = value + f.height; }
inline void setRight(ViewFrame& f, double value) { f.x = value - f.width; }
inline void setBottom(ViewFrame& f, double value) { f.y = value; }
inline void setWidth(ViewFrame& f, double value) { f.width = value; }
inline void setHeight(ViewFrame& f, double value) { f.height = value; }
inline void setOrigin(ViewFrame& f, ViewPoint value) { f.x = value.x, f.y = value.y; }
inline void setSize(ViewFrame& f, ViewSize value) { f.width = value.width, f.height = value.height; }
inline void setOriginX(ViewFrame& f, double value) { f.x = value; }
inline void setOriginY(ViewFrame& f, double value) { f.y = value; }

// How the reference view of an alignment stands to the moved view.
enum class FrameRelation {
    Superview,  // the reference contains the moved view: its own bounds count
    Sibling,    // both share a parent: the reference's frame counts
    Other,      // anything else: nothing moves
};

// The moved view's right edge on the reference's right edge.
void alignRight(ViewFrame& moved, const ViewFrame& reference, FrameRelation relation);
// The moved view centred vertically on the reference.
void alignCenterY(ViewFrame& moved, const ViewFrame& reference, FrameRelation relation);

}  // namespace tessaly::search
