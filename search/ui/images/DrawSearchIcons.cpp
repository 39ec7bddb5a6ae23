// Draws the search panel's button images into PNG files: `tessaly_draw_search_icons <folder>`.
// They are black on transparent (the cells tint them) and kept in the source tree; run this
// again after changing a drawing.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <functional>
#include <map>

namespace {

using Drawing = std::function<void(QPainter&)>;  // on a 32 by 32 canvas

QPen pen(double width) {
    QPen p(Qt::black, width);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

// Starts and ends at the bottom tip, going up the left side to the notch at (16, 10) and down the
// right. The right half mirrors the left about x = 16, for example 5.5 and 26.5, so a point
// changed on one side needs its partner changed too.
QPainterPath heart() {
    QPainterPath path;
    path.moveTo(16, 27);
    path.cubicTo(4, 19, 3, 12, 5.5, 8.5);
    path.cubicTo(8.5, 4.5, 14, 5.5, 16, 10);
    path.cubicTo(18, 5.5, 23.5, 4.5, 26.5, 8.5);
    path.cubicTo(29, 12, 28, 19, 16, 27);
    path.closeSubpath();
    return path;
}

// Each key is the file name that main writes, without its extension. The table is built at the
// first call and kept.
const std::map<QString, Drawing>& drawings() {
    static const std::map<QString, Drawing> all{
        {"favorite_favorite_fill1_symbol", [](QPainter& p) { p.fillPath(heart(), Qt::black); }},
        {"favorite_favorite_symbol",
         [](QPainter& p) {
             p.setPen(pen(2.6));
             p.drawPath(heart());
         }},
        {"preview_frame_symbol",
         [](QPainter& p) {
             p.setPen(pen(2.4));
             p.drawRoundedRect(QRectF(3.5, 6.5, 25, 19), 3, 3);
             p.drawPolyline(QPolygonF({QPointF(8, 15), QPointF(8, 11), QPointF(12, 11)}));
             p.drawPolyline(QPolygonF({QPointF(20, 21), QPointF(24, 21), QPointF(24, 17)}));
         }},
        {"extension_extension_symbol",
         [](QPainter& p) {
             QPainterPath piece;
             piece.addRoundedRect(QRectF(5, 9, 18, 18), 2.5, 2.5);
             // The two knobs are centred on the body's top and right edges' midpoints, x 14 and y
             // 18, so they must move with the body's rectangle.
             piece.addEllipse(QRectF(10.5, 3.5, 7, 7));
             piece.addEllipse(QRectF(20, 14.5, 7, 7));
             p.fillPath(piece.simplified(), Qt::black);
         }},
        {"delete_delete_fill1_symbol",
         [](QPainter& p) {
             QPainterPath can;
             can.moveTo(8, 10);
             can.lineTo(24, 10);
             can.lineTo(22.5, 28);
             can.lineTo(9.5, 28);
             can.closeSubpath();
             p.fillPath(can, Qt::black);
             // The lid ends at y 9 and the can starts at 10, which leaves a gap of two pixels in
             // the finished image.
             p.fillRect(QRectF(5, 6.5, 22, 2.5), Qt::black);
             p.fillRect(QRectF(12.5, 3.5, 7, 3.5), Qt::black);
             // Slots cut through, so that a tint leaves them clear.
             p.setCompositionMode(QPainter::CompositionMode_Clear);
             // In this mode the pen's colour has no effect, only its shape does. The fills must
             // come first, or there would be nothing to cut. The mode ends with this drawing, as
             // each image has its own painter.
             p.setPen(pen(1.6));
             p.drawLine(QPointF(13.5, 14), QPointF(13.5, 24));
             p.drawLine(QPointF(18.5, 14), QPointF(18.5, 24));
         }},
    };
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before the application object, which chooses its platform plug-in when
    // constructed; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    for (const auto& [name, draw] : drawings()) {
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, so it is cleared before drawing.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Maps the 32 unit canvas onto 64 pixels: a 2.6 wide pen draws 5.2 pixels.
        painter.scale(2, 2);
        draw(painter);
        painter.end();
        // The first failed save ends the run with code 1; images already written stay.
        if (!image.save(folder + "/" + name + ".png")) return 1;
    }
    return 0;
}
