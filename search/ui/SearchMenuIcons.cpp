/*
 * Paints the menu pictures from vector shapes and hands them out as icons. The first request for a
 * value runs draw, and later ones get a copy of the QIcon kept in a map inside searchMenuIcon.
 * Pixmaps need a running GUI application, so no icon may be asked for before it exists.
 */
#include "search/ui/SearchMenuIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <map>

namespace tessaly::search {

namespace {

QPixmap draw(SearchMenuIcon icon) {
    // Drawn on an 18-point grid, shown at the menu's small-icon size.
    QPixmap pixmap(16, 16);
    // A new pixmap has undefined contents, so it is cleared before painting.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Grid position 18 lands on pixel 16, and the 1.6 pen comes out about 1.4 pixels wide.
    painter.scale(16.0 / 18.0, 16.0 / 18.0);
    const QColor ink(0x55, 0x5A, 0x64);
    painter.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    switch (icon) {
    case SearchMenuIcon::extension: {
        // A puzzle piece: a square with a knob on top and one on the right.
        painter.setBrush(ink);
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(3, 6, 10, 10), 1.5, 1.5);
        painter.drawEllipse(QPointF(8, 5), 2.4, 2.4);
        painter.drawEllipse(QPointF(14, 11), 2.4, 2.4);
        break;
    }
    case SearchMenuIcon::sync:
        // Angles are in sixteenths of a degree: the arcs cover 30 to 180 and 210 to 360, leaving
        // two gaps of 30 for the arrowheads.
        painter.drawArc(QRectF(3.5, 3.5, 11, 11), 30 * 16, 150 * 16);
        painter.drawArc(QRectF(3.5, 3.5, 11, 11), 210 * 16, 150 * 16);
        painter.drawLine(QPointF(13.5, 3.5), QPointF(13.8, 6.6));
        painter.drawLine(QPointF(13.8, 6.6), QPointF(10.8, 6.4));
        painter.drawLine(QPointF(4.5, 14.5), QPointF(4.2, 11.4));
        painter.drawLine(QPointF(4.2, 11.4), QPointF(7.2, 11.6));
        break;
    case SearchMenuIcon::cloudDownload: {
        QPainterPath cloud;
        cloud.moveTo(5, 12);
        cloud.arcTo(QRectF(1.5, 7, 6, 6), 90, 180);
        // A negative sweep runs clockwise.
        cloud.arcTo(QRectF(4, 3, 9, 9), 160, -200);
        cloud.arcTo(QRectF(11, 7, 6, 6), 90, -180);
        painter.drawPath(cloud);
        painter.drawLine(QPointF(9, 9), QPointF(9, 16));
        painter.drawLine(QPointF(6.5, 13.5), QPointF(9, 16));
        painter.drawLine(QPointF(11.5, 13.5), QPointF(9, 16));
        break;
    }
    }
    return pixmap;
}

}  // namespace

QIcon searchMenuIcon(SearchMenuIcon icon) {
    static std::map<SearchMenuIcon, QIcon> cache;
    auto [it, inserted] = cache.try_emplace(icon);
    if (inserted) it->second = QIcon(draw(icon));
    return it->second;
}

}  // namespace tessaly::search
