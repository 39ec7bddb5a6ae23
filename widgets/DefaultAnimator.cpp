/*
 * Lays a view over its parent and fades it in through a temporary opacity effect; dismissal
 * removes effect and view at once.
 */
#include "widgets/DefaultAnimator.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

namespace tessaly::widgets {

void DefaultAnimator::animatePresentation(QWidget* view, QWidget* fromView) {
    if (!view || !fromView) return;
    // setParent() hides the view, so show() has to come later.
    view->setParent(fromView);
    view->setGeometry(fromView->rect());
    auto* effect = new QGraphicsOpacityEffect(view);
    effect->setOpacity(0.0);
    view->setGraphicsEffect(effect);
    view->show();
    view->raise();
    // The effect owns the animation, so removing the effect midway, as animateDismissal() may,
    // ends the fade as well.
    auto* fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(kFadeMilliseconds);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    QPointer<QWidget> guarded(view);
    QObject::connect(fade, &QPropertyAnimation::finished, view, [guarded, effect] {
        if (guarded && guarded->graphicsEffect() == effect) guarded->setGraphicsEffect(nullptr);  // deletes it
    });
    fade->start();
}

void DefaultAnimator::animateDismissal(QWidget* view) {
    if (!view) return;
    view->setGraphicsEffect(nullptr);
    view->hide();
    // From here no parent deletes the view.
    view->setParent(nullptr);
}

}  // namespace tessaly::widgets
