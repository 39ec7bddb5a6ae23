#pragma once

class QWidget;

namespace tessaly::widgets {

// Shows a child view over the whole of its parent view, fading it in over 0.3 s; the opacity
// effect is removed once the fade ends (an effect left on would render the view through an
// off-screen pixmap for ever). Dismissal takes the view out at once, without animation.
class DefaultAnimator {
public:
    static constexpr int kFadeMilliseconds = 300;

    void animatePresentation(QWidget* view, QWidget* fromView);
    void animateDismissal(QWidget* view);
};

}  // namespace tessaly::widgets
