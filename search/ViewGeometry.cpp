/*
 * Moves a frame along one axis to meet the right edge or the vertical centre of a reference,
 * leaving its size alone.
 */
#include "search/ViewGeometry.h"

namespace tessaly::search {

void alignRight(ViewFrame& moved, const ViewFrame& reference, FrameRelation relation) {
    switch (relation) {
    // A child's coordinates start at its parent's corner, so the parent's own x stays out. For a
    // reference at x 30, 100 wide, a frame 20 wide lands at 80 here and at 110 as a sibling.
    case FrameRelation::Superview: moved.x = reference.width - moved.width; break;
    case FrameRelation::Sibling: moved.x = reference.x + reference.width - moved.width; break;
    case FrameRelation::Other: break;
    }
}

void alignCenterY(ViewFrame& moved, const ViewFrame& reference, FrameRelation relation) {
    switch (relation) {
    case FrameRelation::Superview: moved.y = reference.height / 2 - moved.height / 2; break;
    case FrameRelation::Sibling: moved.y = reference.y + reference.height / 2 - moved.height / 2; break;
    case FrameRelation::Other: break;
    }
}

}  // namespace tessaly::search
