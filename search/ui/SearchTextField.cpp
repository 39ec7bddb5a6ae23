/*
 * Turns user edits into delayed text deliveries and lets a hook take key presses before the line
 * edit does. Each edit stores its text and restarts a single-shot timer, whose timeout passes on
 * the latest text.
 */
#include "search/ui/SearchTextField.h"

#include <QInputMethodEvent>
#include <QKeyEvent>

namespace tessaly::search {

SearchTextField::SearchTextField(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setPlaceholderText(QStringLiteral(" Tessaly搜索 /"));
    debounce_.setSingleShot(true);
    debounce_.setInterval(kDebounceMilliseconds);
    connect(&debounce_, &QTimer::timeout, this, [this] {
        if (textChanged) textChanged(pendingText_);
    });
    connect(this, &QLineEdit::textEdited, this, &SearchTextField::edited);
}

void SearchTextField::edited(const QString& text) {
    if (!textChanged) return;
    pendingText_ = text;
    // Starting a running timer restarts it: edits at 0 and 60 ms give one delivery, at 160 ms.
    debounce_.start();
}

bool SearchTextField::event(QEvent* event) {
    // Tab would move the focus before keyPressEvent sees it; the panel's keys come first.
    if (event->type() == QEvent::KeyPress && keyHook && keyHook(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

}  // namespace tessaly::search

namespace tessaly::search {

void SearchTextField::inputMethodEvent(QInputMethodEvent* event) {
    // A commit that ends the composition comes with an empty preedit string, which empties this
    // again.
    markedText_ = event->preeditString();
    QLineEdit::inputMethodEvent(event);
}

}  // namespace tessaly::search
