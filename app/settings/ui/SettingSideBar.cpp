/*
 * Draws the dark column of the settings window and turns clicks on its buttons into calls of one
 * handler. Buttons join an exclusive group under ids counted from 0, and the handler, selectButton
 * and selectedIndex all deal in that id. The arrow marker is a child outside the layout, so
 * placeMarker has to run again after a selection, a resize or a show. The icons and the arrow are
 * painted in code at fixed sizes.
 */
#include "app/settings/ui/SettingSideBar.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace tessaly {

namespace {
constexpr int kBarWidth = 88;
const QColor kBarColour(0x34, 0x39, 0x3f);
}  // namespace

SettingSideBar::SettingSideBar(QWidget* parent) : QWidget(parent), group_(new QButtonGroup(this)) {
    setObjectName(QStringLiteral("settingSideBar"));
    setFixedWidth(kBarWidth);
    group_->setExclusive(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 12);
    layout->setSpacing(4);
    // This stretch stays the last layout item; addButton inserts in front of it, which keeps the
    // buttons packed at the top.
    layout->addStretch(1);
    marker_ = new QLabel(this);
    marker_->setObjectName(QStringLiteral("selectionMarker"));
    marker_->setAttribute(Qt::WA_TransparentForMouseEvents);
    marker_->setPixmap(QPixmap::fromImage(selectionImage(palette().color(QPalette::Window))));
    marker_->setFixedSize(12, 22);
    marker_->hide();
    // idClicked comes from clicks and not from setChecked, so selectButton moves the marker
    // without reaching the handler. A click on the button already checked does reach it.
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
        placeMarker();
        if (handler_) handler_(id);
    });
}

void SettingSideBar::addButton(const QString& title, const QImage& image, const QImage& alternateImage) {
    auto* button = new QToolButton(this);
    // The count before insertion is the new id: 0 for the first button, 1 for the second.
    const int index = static_cast<int>(group_->buttons().size());
    button->setObjectName(QStringLiteral("sideBarButton%1").arg(index));
    button->setText(title);
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(image), QIcon::Normal, QIcon::Off);
    icon.addPixmap(QPixmap::fromImage(alternateImage), QIcon::Normal, QIcon::On);
    button->setIcon(icon);
    button->setIconSize(QSize(28, 28));
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setFixedSize(kBarWidth, 68);
    button->setStyleSheet(
        QStringLiteral("QToolButton { color: white; border: none; background: transparent; }"
                       "QToolButton:checked { color: #c4cad1; background: #25292e; }"));
    group_->addButton(button, index);
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    layout->insertWidget(layout->count() - 1, button);
}

void SettingSideBar::selectButton(int index) {
    if (auto* b = group_->button(index)) b->setChecked(true);
    placeMarker();
}

void SettingSideBar::placeMarker() {
    auto* selected = group_->checkedButton();
    marker_->setVisible(selected != nullptr);
    if (!selected) return;
    // The first button, 68 high below the 12 margin, has its centre at y 45, so the marker lands
    // at x 88 - 12 = 76 and y 45 - 11 = 34.
    marker_->move(width() - marker_->width(), selected->geometry().center().y() - marker_->height() / 2);
    marker_->raise();
}

void SettingSideBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeMarker();
}

void SettingSideBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeMarker();
}

// Gives -1 while no button is checked.
int SettingSideBar::selectedIndex() const { return group_->checkedId(); }

QToolButton* SettingSideBar::button(int index) const { return static_cast<QToolButton*>(group_->button(index)); }

QImage SettingSideBar::selectionImage(const QColor& fill) {
    QImage image(12, 22, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // x 13 lies beyond the 12 pixel width, so the stroke of the vertical side falls outside the
    // image and the arrow has no line on its right.
    path.moveTo(13, 0);
    path.lineTo(0, 11);
    path.lineTo(13, 22);
    path.closeSubpath();
    painter.fillPath(path, fill);
    painter.setPen(QPen(Qt::darkGray, 1));
    painter.drawPath(path);
    return image;
}

void SettingSideBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBarColour);
    // A faint noise, as the original side bar's texture (alpha 0.04).
    painter.setPen(QColor(255, 255, 255, 10));
    // Rows shift their start: y 0, 3, 6, 9, 12 begin at x 0, 1, 2, 3, 4, then the pattern repeats.
    for (int y = 0; y < height(); y += 3)
        for (int x = (y * 7) % 5; x < width(); x += 5) painter.drawPoint(x, y);
}

QImage sideBarImage(const QString& name, bool white) {
    QImage image(56, 56, QImage::Format_ARGB32_Premultiplied);
    // 56 pixels at ratio 2 give a 28 x 28 drawing space, the icon size set in addButton; the
    // coordinates below are in those units.
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = white ? QColor(Qt::white) : QColor(0xc4, 0xca, 0xd1);
    p.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (name == QLatin1String("work")) {  // a gear
        p.drawEllipse(QPointF(14, 14), 4, 4);
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(14, 14);
            p.rotate(i * 45);
            p.drawLine(QPointF(0, -7), QPointF(0, -11));
            p.restore();
        }
        p.drawEllipse(QPointF(14, 14), 8, 8);
    } else if (name == QLatin1String("icon1")) {  // a person
        p.drawEllipse(QPointF(14, 9), 5, 5);
        // Qt counts arc angles in sixteenths of a degree, so this is the upper half of the
        // ellipse, 180 degrees from three o'clock.
        p.drawArc(QRectF(5, 16, 18, 16), 0, 180 * 16);
    } else if (name == QLatin1String("tab_privacy")) {  // a padlock
        p.drawRoundedRect(QRectF(7, 12, 14, 12), 2, 2);
        p.drawArc(QRectF(9, 4, 10, 14), 0, 180 * 16);
    } else {  // about: an "i" in a circle
        p.drawEllipse(QPointF(14, 14), 11, 11);
        p.drawLine(QPointF(14, 12), QPointF(14, 20));
        p.setBrush(colour);
        p.drawEllipse(QPointF(14, 8), 1.2, 1.2);
    }
    return image;
}

}  // namespace tessaly
