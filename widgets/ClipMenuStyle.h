#pragma once

#include <QProxyStyle>

namespace tessaly::widgets {

// The look of ClipMenu's items on top of the application's style: an item whose icon is larger
// than the small-icon size (a clip's thumbnail) is drawn with the whole image at the left and
// its text after it; an item with a text colour (ClipMenu::setTextColor) is drawn in it while
// not highlighted.
class ClipMenuStyle : public QProxyStyle {
    Q_OBJECT

public:
    static constexpr int kSmallIcon = 16;
    static constexpr int kThumbnailMaxHeight = 48;
    static constexpr int kThumbnailMaxWidth = 120;

    ClipMenuStyle();

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;

    // The size a thumbnail icon is drawn at; an empty size when the icon is an ordinary one.
    static QSize thumbnailSize(const QIcon& icon);
};

}  // namespace tessaly::widgets
