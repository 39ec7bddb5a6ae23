/*
 * Wraps a content widget in a frameless window and keeps it filling that window at every size.
 */
#include "search/ui/SearchPanel.h"

#include <QMouseEvent>
#include <QWindow>

namespace tessaly::search {

SearchPanel::SearchPanel(QWidget* content)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), content_(content) {
    setObjectName(QStringLiteral("SearchPanel"));
    setWindowTitle(QStringLiteral("Tessaly"));
    // Reparenting makes the panel the content's owner.
    content_->setParent(this);
    resize(kWidth, kHeight);
}

void SearchPanel::mousePressEvent(QMouseEvent* event) {
    // The handle is null until the native window has been created.
    if (event->button() == Qt::LeftButton && windowHandle()) {
        windowHandle()->startSystemMove();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SearchPanel::resizeEvent(QResizeEvent*) { content_->setGeometry(rect()); }

}  // namespace tessaly::search
