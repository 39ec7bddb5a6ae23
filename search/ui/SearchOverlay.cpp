/*
 * Lays a widget over a presenter with its own key table, and on dismissal gives the focus back. No
 * list of overlays is kept: overlaysOver finds them among the presenter's direct children and
 * sorts them by an order number stored as a property. An overlay counts as presented only while
 * presenter_ is set, and the other methods rely on that.
 */
#include "search/ui/SearchOverlay.h"

#include "platform/KeyCombination.h"
#include "widgets/DefaultAnimator.h"
#include "widgets/FocusControl.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>
#include <QPointer>

namespace tessaly::search {

namespace {
constexpr const char* kOverlayOrder = "tessalyOverlayOrder";
// Shared by all presenters and raised before use, so the first overlay gets 1; one presented again
// gets a new number and becomes the newest.
std::uint64_t nextOrder = 0;
}  // namespace

SearchOverlay::SearchOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground, false);
    QPointer<SearchOverlay> self(this);
    const auto bind = [&](std::uint64_t modifiers, std::uint16_t code, bool (SearchOverlay::*action)()) {
        // Calling through the member pointer still dispatches virtually, so a subclass changes a
        // key just by overriding its action.
        keyman_.addKey(modifiers, code, [self, action](const KeyPress*) { return self && (self.data()->*action)(); });
    };
    using platform::modifier::kCommand;
    bind(0, key::kEscape, &SearchOverlay::escapePressed);
    bind(0, key::kTab, &SearchOverlay::tabPressed);
    bind(0, key::kReturn, &SearchOverlay::returnPressed);
    for (const auto code : {key::kUp, key::kDown, key::kLeft, key::kRight}) {
        // False leaves a plain arrow untaken, so it can go on to a focused text; the Command
        // letters below are taken and do nothing.
        keyman_.addKey(0, code, [](const KeyPress*) { return false; });
    }
    for (const auto code : {key::kK, key::kJ, key::kH, key::kL}) {
        keyman_.addKey(kCommand, code, [](const KeyPress*) { return true; });
    }
    bind(0, key::kF1, &SearchOverlay::helpPressed);
}

SearchOverlay::~SearchOverlay() {
    if (presenter_) presenter_->removeEventFilter(this);
}

void SearchOverlay::presentOver(QWidget* presenter) {
    if (!presenter) return;
    presenter_ = presenter;
    // Read before the overlay is put in, while the focus is still on the widget underneath.
    if (presenter->window()) previousFocus_ = presenter->window()->focusWidget();
    setProperty(kOverlayOrder, QVariant::fromValue<qulonglong>(++nextOrder));
    widgets::DefaultAnimator().animatePresentation(this, presenter);
    presenter->installEventFilter(this);
}

void SearchOverlay::dismiss() {
    if (!presenter_) return;
    presenter_->removeEventFilter(this);
    QWidget* presenter = presenter_;
    // Cleared before topOverlay is asked, or this overlay could be found as the top one and get
    // the focus itself.
    presenter_ = nullptr;
    widgets::DefaultAnimator().animateDismissal(this);
    // The focus goes to the overlay beneath, else to the widget that had it before if that is
    // still inside the presenter, else to the presenter.
    if (auto* top = topOverlay(presenter)) {
        top->setFocus(Qt::OtherFocusReason);
    } else if (previousFocus_ && presenter->isAncestorOf(previousFocus_)) {
        previousFocus_->setFocus(Qt::OtherFocusReason);
    } else {
        presenter->setFocus(Qt::OtherFocusReason);
    }
    // Deletion waits for the event loop, because dismiss may be running inside this overlay's own
    // key handler.
    if (!kept) deleteLater();
}

std::vector<SearchOverlay*> SearchOverlay::overlaysOver(const QWidget* presenter) {
    std::vector<SearchOverlay*> found;
    if (!presenter) return found;
    for (auto* child : presenter->findChildren<SearchOverlay*>(Qt::FindDirectChildrenOnly)) {
        // A dismissed overlay may still be a child here, kept or awaiting deletion; its presenter_
        // is null and leaves it out.
        if (child->presenter_ == presenter) found.push_back(child);
    }
    std::sort(found.begin(), found.end(), [](const SearchOverlay* a, const SearchOverlay* b) {
        return a->property(kOverlayOrder).toULongLong() < b->property(kOverlayOrder).toULongLong();
    });
    return found;
}

SearchOverlay* SearchOverlay::topOverlay(const QWidget* presenter) {
    const auto all = overlaysOver(presenter);
    return all.empty() ? nullptr : all.back();
}

void SearchOverlay::dismissAll(const QWidget* presenter) {
    auto all = overlaysOver(presenter);
    // Newest first, so each dismissal passes the focus down to the overlay beneath.
    for (auto it = all.rbegin(); it != all.rend(); ++it) (*it)->dismiss();
}

bool SearchOverlay::escapePressed() {
    dismiss();
    return true;
}

bool SearchOverlay::returnPressed() {
    // With no button focused, Return is still taken and does nothing.
    if (auto* button = qobject_cast<QAbstractButton*>(window() ? window()->focusWidget() : nullptr)) button->click();
    return true;
}

bool SearchOverlay::tabPressed() {
    QWidget* focus = window() ? window()->focusWidget() : nullptr;
    if (!focus || !isAncestorOf(focus)) return true;
    QWidget* next = focus->nextInFocusChain();
    // The focus chain is a ring through the whole window, so widgets outside the overlay, hidden
    // ones and those refusing focus are passed over; coming back to the start ends the search.
    while (next && next != focus && (!isAncestorOf(next) || !next->isVisible() || next->focusPolicy() == Qt::NoFocus)) {
        next = next->nextInFocusChain();
    }
    if (next && next != focus) {
        // Only a sheet beginning with this orange border is cleared, so a control's other styling
        // survives.
        if (focus->styleSheet().startsWith(QStringLiteral("border-color: rgba(255, 165, 0"))) focus->setStyleSheet({});
        widgets::focusControl(this, next);
    }
    return true;
}

void SearchOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(236, 238, 241));  // the panel's own background: nothing shows through
}

bool SearchOverlay::eventFilter(QObject* watched, QEvent* event) {
    // The presenter's resize is followed but not consumed, so the presenter still handles it.
    if (watched == presenter_ && event->type() == QEvent::Resize) setGeometry(presenter_->rect());
    return QWidget::eventFilter(watched, event);
}

}  // namespace tessaly::search
