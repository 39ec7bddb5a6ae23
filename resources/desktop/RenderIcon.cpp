// Renders the application icon's drawing into a PNG of the given size:
// `tessaly_render_icon <drawing.svg> <size> <output.png>`.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>

// Exits with 2 for a wrong argument count, 1 when the drawing, the size or the save fails, and 0
// once the PNG is written.
int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: tessaly_render_icon <drawing.svg> <size> <output.png>\n");
        return 2;
    }
    // Must come before the application object, whose constructor loads the platform plugin;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QSvgRenderer drawing(QString::fromLocal8Bit(argv[1]));
    // atoi gives 0 for text that is not a number, so the check below rejects that too.
    const int size = std::atoi(argv[2]);
    if (!drawing.isValid() || size <= 0) {
        std::fprintf(stderr, "tessaly_render_icon: cannot read %s\n", argv[1]);
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialized pixels, which would show wherever the drawing leaves gaps.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawing.render(&painter);
    painter.end();
    return image.save(QString::fromLocal8Bit(argv[3])) ? 0 : 1;
}
