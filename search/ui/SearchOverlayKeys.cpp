/*
 * Settles a key press in order: the overlay's table, then whether the focus lies inside the
 * overlay, then the kind of text view focused.
 */
#include "search/ui/SearchOverlayKeys.h"

#include "search/ui/BaseSearchOverlyViewController.h"

#include <QKeyEvent>
#include <QTextBrowser>
#include <QTextEdit>

namespace tessaly::search {

bool overlayTakesKey(BaseSearchOverlyViewController& overlay, QWidget* focus, const KeyPress& press,
                     const QKeyEvent& event) {
    if (overlay.keyman().handleKey(press)) return true;
    if (!focus || !overlay.isAncestorOf(focus)) return true;
    // Tested before QTextEdit, its base class, which lets only two commands through.
    if (qobject_cast<QTextBrowser*>(focus)) return false;
    const bool textCommand = event.matches(QKeySequence::Copy) || event.matches(QKeySequence::SelectAll);
    return !(textCommand && qobject_cast<QTextEdit*>(focus));
}

}  // namespace tessaly::search
