// Draws the program's images into PNG files: `tessaly_draw_icons <folder>`. The PNGs are kept in
// the source tree and compiled in as Qt resources; run this again after changing a drawing.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <map>

namespace {

const QColor kInk(0x3a, 0x3a, 0x3c);
const QColor kRed(0xe0, 0x3a, 0x3a);

using Drawing = std::function<void(QPainter&)>;  // on a 32 by 32 canvas

// Round caps and joins matter to the callers: strokes that meet at a point blend, and drawPoint()
// leaves a disc. A cap also adds half the width beyond each end of a line.
QPen pen(const QColor& color, double width) {
    QPen p(color, width);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

// Fills a triangle with its point at `tip` and two sides `size` long, in the colour of the
// painter's current pen, which the caller must set first. The back corners lie 2.7 radians, about
// 155 degrees, to either side of the direction. As y grows downwards, 0 points right, 90 down and
// -90 up: tip (29, 16), angle 0 and size 7 give corners near (22.7, 19) and (22.7, 13).
void arrowHead(QPainter& p, QPointF tip, double angleDegrees, double size) {
    const double a = angleDegrees * M_PI / 180.0;
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(tip + QPointF(std::cos(a + 2.7) * size, std::sin(a + 2.7) * size));
    head.lineTo(tip + QPointF(std::cos(a - 2.7) * size, std::sin(a - 2.7) * size));
    head.closeSubpath();
    p.fillPath(head, p.pen().color());
}

void syncArrows(QPainter& p, const QColor& color) {
    p.setPen(pen(color, 3));
    // drawArc() counts in sixteenths of a degree, counter-clockwise from three o'clock, unlike the
    // angles of arrowHead(). The arcs cover 30 to 180 and 210 to 360 degrees, which leaves two
    // gaps of 30 degrees.
    p.drawArc(QRectF(7, 7, 18, 18), 30 * 16, 150 * 16);
    p.drawArc(QRectF(7, 7, 18, 18), 210 * 16, 150 * 16);
    // The heads sit near the starts of the arcs, at 210 and at 30 degrees, and point into the
    // gaps, so the pair reads as turning clockwise.
    arrowHead(p, QPointF(7.2, 19.0), -90, 8);
    arrowHead(p, QPointF(24.8, 13.0), 90, 8);
}

void clipboard(QPainter& p, const QColor& board, const QColor& ink, double outline) {
    QPainterPath body;
    body.addRoundedRect(QRectF(5, 5, 22, 25), 3.5, 3.5);
    p.fillPath(body, board);
    // Qt still draws a one-pixel line with a pen of width 0, so "no outline" has to skip the
    // stroke altogether.
    if (outline > 0) {
        p.setPen(pen(ink, outline));
        p.drawPath(body);
    }
    QPainterPath clip;
    clip.addRoundedRect(QRectF(10.5, 2, 11, 6.5), 2, 2);
    p.fillPath(clip, ink);
    p.setPen(pen(ink, 2.4));
    p.drawLine(QPointF(10, 15), QPointF(22, 15));
    p.drawLine(QPointF(10, 20), QPointF(22, 20));
    p.drawLine(QPointF(10, 25), QPointF(17.5, 25));
}

// Built once, on the first call, and keyed by file name without ".png". Each drawing gets a fresh
// painter from render(), so it may leave the transform, brush or composition mode changed.
const std::map<QString, Drawing>& drawings() {
    static const std::map<QString, Drawing> all = {
        // The tray icon that reads on light and dark panels alike: a light board, dark ink.
        {"task-icon-darkmode",
         [](QPainter& p) { clipboard(p, QColor(0xf7, 0xf7, 0xf2), QColor(0x24, 0x24, 0x26), 2.2); }},
        {"task-icon", [](QPainter& p) { clipboard(p, QColor(0x24, 0x24, 0x26), QColor(0xf7, 0xf7, 0xf2), 0); }},
        {"important",
         [](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(kRed);
             p.drawEllipse(QRectF(3, 3, 26, 26));
             p.setPen(pen(Qt::white, 3.6));
             p.drawLine(QPointF(16, 9), QPointF(16, 18));
             // A point has no length; the round cap of the pen makes it a dot 3.6 units across.
             p.drawPoint(QPointF(16, 23.5));
         }},
        {"file_icon",
         [](QPainter& p) {
             QPainterPath page;
             page.moveTo(7, 3);
             page.lineTo(19, 3);
             page.lineTo(26, 10);
             page.lineTo(26, 29);
             page.lineTo(7, 29);
             page.closeSubpath();
             p.fillPath(page, QColor(0x4a, 0x78, 0xd6));
             QPainterPath fold;
             fold.moveTo(19, 3);
             fold.lineTo(19, 10);
             fold.lineTo(26, 10);
             fold.closeSubpath();
             p.fillPath(fold, QColor(0xb8, 0xcd, 0xf5));
             p.setPen(pen(Qt::white, 2));
             p.drawLine(QPointF(11, 16), QPointF(22, 16));
             p.drawLine(QPointF(11, 21), QPointF(22, 21));
         }},
        {"user",
         [](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(kInk);
             p.drawEllipse(QRectF(10, 3, 12, 12));
             QPainterPath body;
             body.moveTo(4, 29);
             // The curve stays below its control points: halfway along, y is 0.25 * 29 + 0.75 * 19
             // = 21.5, so the shoulders peak clear of the head, which ends at 15.
             body.cubicTo(4, 19, 28, 19, 28, 29);
             body.closeSubpath();
             p.drawPath(body);
         }},
        {"ic_sync_18pt", [](QPainter& p) { syncArrows(p, kInk); }},
        {"sync_sync_symbol", [](QPainter& p) { syncArrows(p, kInk); }},
        {"baseline_vpn_key_red_18pt",
         [](QPainter& p) {
             p.setPen(pen(kRed, 4));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(3, 10, 12, 12));
             p.drawLine(QPointF(15, 16), QPointF(29, 16));
             p.drawLine(QPointF(25, 16), QPointF(25, 22));
             p.drawLine(QPointF(29, 16), QPointF(29, 21));
         }},
        {"search",
         [](QPainter& p) {
             p.setPen(pen(kInk, 3.5));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(4, 4, 17, 17));
             p.drawLine(QPointF(18.5, 18.5), QPointF(27.5, 27.5));
         }},
        {"traffic_menu",
         [](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(kInk);
             p.drawRoundedRect(QRectF(4, 18, 6, 10), 1.5, 1.5);
             p.drawRoundedRect(QRectF(13, 11, 6, 17), 1.5, 1.5);
             p.drawRoundedRect(QRectF(22, 4, 6, 24), 1.5, 1.5);
         }},
        {"new-version",
         [](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(0xff, 0x8a, 0x00));
             p.drawEllipse(QRectF(2, 2, 28, 28));
             p.setPen(pen(Qt::white, 3.4));
             p.drawLine(QPointF(16, 24), QPointF(16, 9));
             p.drawLine(QPointF(16, 9), QPointF(10, 15));
             p.drawLine(QPointF(16, 9), QPointF(22, 15));
         }},
        {"ic_settings_applications_18pt",
         [](QPainter& p) {
             p.translate(16, 16);
             p.setPen(Qt::NoPen);
             p.setBrush(kInk);
             for (int i = 0; i < 8; ++i) {
                 // With the origin moved to the centre, each tooth reaches from 14 to 6 units out,
                 // and the disc of radius 9.5 drawn afterwards covers its inner end. Eight turns
                 // of 45 degrees complete the circle.
                 p.drawRoundedRect(QRectF(-2.6, -14, 5.2, 8), 1.2, 1.2);
                 p.rotate(45);
             }
             p.drawEllipse(QRectF(-9.5, -9.5, 19, 19));
             p.setBrush(Qt::transparent);
             p.setCompositionMode(QPainter::CompositionMode_Clear);
             p.drawEllipse(QRectF(-4, -4, 8, 8));
         }},
        {"ic_exit_to_app_18pt",
         [](QPainter& p) {
             p.setPen(pen(kInk, 3));
             p.setBrush(Qt::NoBrush);
             QPainterPath door;
             door.moveTo(17, 5);
             door.lineTo(6, 5);
             door.lineTo(6, 27);
             door.lineTo(17, 27);
             p.drawPath(door);
             p.drawLine(QPointF(13, 16), QPointF(27, 16));
             arrowHead(p, QPointF(29, 16), 0, 7);
         }},
        {"ic_extension_18pt",
         [](QPainter& p) {
             QPainterPath piece;
             piece.addRoundedRect(QRectF(4, 9, 19, 19), 2.5, 2.5);
             piece.addEllipse(QRectF(10, 3, 7, 7));
             piece.addEllipse(QRectF(20, 15, 7, 7));
             // The default odd-even rule would leave holes where the knobs overlap the square.
             // Winding fill counts the overlaps as inside, and simplified() then merges the
             // outlines into one.
             piece.setFillRule(Qt::WindingFill);
             p.fillPath(piece.simplified(), kInk);
         }},
        {"bookmark_heart_bookmark_heart_symbol",
         [](QPainter& p) {
             QPainterPath mark;
             mark.moveTo(7, 3);
             mark.lineTo(25, 3);
             mark.lineTo(25, 29);
             mark.lineTo(16, 22);
             mark.lineTo(7, 29);
             mark.closeSubpath();
             p.fillPath(mark, kInk);
             QPainterPath heart;
             heart.moveTo(16, 18);
             heart.cubicTo(9, 13, 11, 6, 16, 10);
             heart.cubicTo(21, 6, 23, 13, 16, 18);
             // Clear mode erases the heart to transparency, so whatever lies behind the icon shows
             // through. The bookmark must be filled before this, and the image needs the alpha
             // channel that render() gives it.
             p.setCompositionMode(QPainter::CompositionMode_Clear);
             p.fillPath(heart, Qt::black);  // clearing: the colour does not matter, but must not be transparent
         }},
        {"cloud_download_cloud_download_symbol",
         [](QPainter& p) {
             QPainterPath cloud;
             cloud.addEllipse(QRectF(3, 11, 12, 12));
             cloud.addEllipse(QRectF(9, 5, 15, 15));
             cloud.addEllipse(QRectF(18, 11, 12, 12));
             cloud.addRect(QRectF(9, 15, 15, 8));
             cloud.setFillRule(Qt::WindingFill);
             p.fillPath(cloud.simplified(), kInk);
             p.setCompositionMode(QPainter::CompositionMode_Clear);
             p.setPen(pen(Qt::transparent, 3));
             p.drawLine(QPointF(16.5, 10), QPointF(16.5, 20));
             QPainterPath head;
             head.moveTo(11.5, 17);
             head.lineTo(21.5, 17);
             head.lineTo(16.5, 22);
             head.closeSubpath();
             p.fillPath(head, Qt::transparent);
         }},
        {"unlock",
         [](QPainter& p) {
             p.setPen(pen(kInk, 3.2));
             p.setBrush(Qt::NoBrush);
             p.drawArc(QRectF(11, 3, 14, 14), 0, 180 * 16);
             p.drawLine(QPointF(25, 10), QPointF(25, 13));
             p.setPen(Qt::NoPen);
             p.setBrush(kInk);
             p.drawRoundedRect(QRectF(4, 14, 19, 15), 2.5, 2.5);
         }},
    };
    return all;
}

QImage render(const Drawing& drawing, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so the background must be cleared before anything is
    // drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps the 32-unit canvas to the image: a factor of 0.5 for 16 pixels, 2 for 64.
    painter.scale(size / 32.0, size / 32.0);
    drawing(painter);
    painter.end();
    return image;
}

}  // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    // Tested after the application object exists, because Qt removes the options it recognises
    // from argc and argv. A missing folder argument gives exit code 2.
    if (argc < 2) return 2;
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // The first image that cannot be saved ends the run with exit code 1; images written before it
    // stay. The folder is not created here, so it must exist.
    for (const auto& [name, drawing] : drawings()) {
        // The prefix matches both "task-icon" and "task-icon-darkmode".
        const bool tray = name.startsWith("task-icon");
        // Menu images at the small-icon size; the tray icon large enough for any panel.
        if (!render(drawing, tray ? 64 : 16).save(folder.filePath(name + ".png"))) return 1;
    }
    return 0;
}
