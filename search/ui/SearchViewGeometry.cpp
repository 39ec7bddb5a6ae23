/*
 * Moves widgets with y-up frames while Qt keeps its own y-down geometry. An alignment call finds
 * how the two widgets are related, reads their frames through frameOf, lets the frame overload of
 * the same name change the moved one, and writes it back with setFrame. Both conversions depend on
 * the parent's current height, so a frame kept across a resize of the parent no longer describes
 * the same place.
 */
#include "search/ui/SearchViewGeometry.h"

#include <QWidget>

namespace tessaly::search {

namespace {

int parentHeight(const QWidget* view) { return view->parentWidget() ? view->parentWidget()->height() : 0; }

}  // namespace

// In a parent 100 high, a widget at Qt y 10 with height 20 gets frame y 70, and setFrame turns 70
// back into 10. Without a parent there is no height to flip against, so y passes through
// unchanged.
ViewFrame frameOf(const QWidget* view) {
    const QRect g = view->geometry();
    const double y = view->parentWidget() ? parentHeight(view) - g.y() - g.height() : g.y();
    return {static_cast<double>(g.x()), y, static_cast<double>(g.width()), static_cast<double>(g.height())};
}

void setFrame(QWidget* view, const ViewFrame& frame) {
    const int height = qRound(frame.height);
    const int y = view->parentWidget() ? qRound(parentHeight(view) - frame.y - frame.height) : qRound(frame.y);
    view->setGeometry(qRound(frame.x), y, qRound(frame.width), height);
}

FrameRelation relationOf(const QWidget* moved, const QWidget* reference) {
    if (!moved || !reference || moved == reference) return FrameRelation::Other;
    if (moved->parentWidget() == reference) return FrameRelation::Superview;
    // The parent must be non-null here, or two top-level widgets would count as siblings through
    // their shared null parent.
    if (moved->parentWidget() && moved->parentWidget() == reference->parentWidget()) return FrameRelation::Sibling;
    return FrameRelation::Other;
}

namespace {

template <typename Align>
void align(QWidget* moved, const QWidget* reference, Align alignment) {
    const auto relation = relationOf(moved, reference);
    if (relation == FrameRelation::Other) return;
    ViewFrame frame = frameOf(moved);
    // A parent is measured from its own origin, because the moved frame is in the parent's
    // coordinates; a sibling's frame is in them already.
    const ViewFrame ref =
        relation == FrameRelation::Superview
            ? ViewFrame{0, 0, static_cast<double>(reference->width()), static_cast<double>(reference->height())}
            : frameOf(reference);
    alignment(frame, ref, relation);
    setFrame(moved, frame);
}

}  // namespace

void alignRight(QWidget* moved, const QWidget* reference) {
    align(moved, reference, [](ViewFrame& f, const ViewFrame& r, FrameRelation rel) { alignRight(f, r, rel); });
}

void alignCenterY(QWidget* moved, const QWidget* reference) {
    align(moved, reference, [](ViewFrame& f, const ViewFrame& r, FrameRelation rel) { alignCenterY(f, r, rel); });
}

void removeAllSubviews(QWidget* view) {
    if (!view) return;
    // The list is fetched again each round since taking a child out changes it. The view no longer
    // deletes a removed child, so its keeper must.
    for (;;) {
        const auto children = view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        if (children.isEmpty()) return;
        QWidget* last = children.last();
        last->hide();
        last->setParent(nullptr);
    }
}

void setLayerBackgroundColor(QWidget* view, const std::optional<QColor>& color) {
    if (!view || !view->autoFillBackground()) return;
    QPalette palette = view->palette();
    palette.setColor(view->backgroundRole(), color.value_or(QColor(Qt::transparent)));
    view->setPalette(palette);
    view->update();
}

}  // namespace tessaly::search
