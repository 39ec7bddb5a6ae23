/*
 * Keeps one dimming child widget per window, which callers fetch through on() and then show,
 * relabel or hide. An event filter on the window makes it follow size changes. showWithText,
 * hideNow and hideAfter each advance generation_, and a delayed hide acts only if the number is
 * still its own.
 */
#include "app/settings/ui/ProgressOverlay.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace tessaly {

// Only direct children are searched, so an overlay on a nested widget is not taken for this
// window's. A null window gives null.
ProgressOverlay* ProgressOverlay::on(QWidget* window) {
    if (!window) return nullptr;
    if (auto* existing = window->findChild<ProgressOverlay*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
    return new ProgressOverlay(window);
}

ProgressOverlay::ProgressOverlay(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("progressOverlay"));
    setAttribute(Qt::WA_NoSystemBackground);
    auto* layout = new QVBoxLayout(this);
    label_ = new QLabel(this);
    label_->setAlignment(Qt::AlignCenter);
    label_->setStyleSheet(QStringLiteral(
        "QLabel { color: white; background: rgba(30, 30, 30, 210); border-radius: 8px; padding: 14px 22px; "
        "font-size: 15px; }"));
    layout->addWidget(label_, 0, Qt::AlignCenter);
    window->installEventFilter(this);
    setGeometry(window->rect());
    hide();
}

void ProgressOverlay::showWithText(const QString& text) {
    ++generation_;
    label_->setText(text);
    setGeometry(parentWidget()->rect());
    raise();
    show();
    // repaint() draws immediately, whereas update() would wait for an event loop the caller may be
    // about to block.
    repaint();
}

void ProgressOverlay::setText(const QString& text) {
    label_->setText(text);
    if (isVisible()) repaint();
}

QString ProgressOverlay::text() const { return label_->text(); }

void ProgressOverlay::hideNow() {
    ++generation_;
    hide();
}

void ProgressOverlay::hideAfter(int milliseconds) {
    // If this takes number 5 and a new show makes it 6 before the timer fires, 5 no longer matches
    // and the overlay stays. setText leaves the number alone.
    const int generation = ++generation_;
    QPointer<ProgressOverlay> self(this);
    QTimer::singleShot(milliseconds, this, [self, generation] {
        if (self && self->generation_ == generation) self->hide();
    });
}

bool ProgressOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void ProgressOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 60));
}

}  // namespace tessaly
