#include "widgets/ClipMenuStyle.h"

#include "widgets/ClipMenu.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

namespace tessaly::widgets {

namespace {
constexpr int kThumbnailMargin = 4;
}

// QProxyStyle takes ownership of its base style, so it gets a new one of the same name and not the
// application's own object. The QApplication must exist by then.
ClipMenuStyle::ClipMenuStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

QSize ClipMenuStyle::thumbnailSize(const QIcon& icon) {
    if (icon.isNull()) return {};
    QSize largest;
    for (const QSize& size : icon.availableSizes()) {
        if (size.width() * size.height() > largest.width() * largest.height()) largest = size;
    }
    // A default QSize is -1 by -1, so an icon that lists no sizes ends here too.
    if (largest.width() <= kSmallIcon && largest.height() <= kSmallIcon) return {};
    // A 400 by 200 image becomes 96 by 48; boundedTo() keeps a 40 by 20 one at its own size
    // instead of enlarging it.
    return largest.scaled(QSize(kThumbnailMaxWidth, kThumbnailMaxHeight), Qt::KeepAspectRatio).boundedTo(largest);
}

QSize ClipMenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                      const QWidget* widget) const {
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type != CT_MenuItem) return result;
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (!item) return result;
    const QSize thumbnail = thumbnailSize(item->icon);
    if (thumbnail.isEmpty()) return result;
    // A 96 by 48 thumbnail makes the item at least 56 high and 100 wider than the base style's
    // answer.
    result.setHeight(std::max(result.height(), thumbnail.height() + 2 * kThumbnailMargin));
    result.setWidth(result.width() + thumbnail.width() + kThumbnailMargin);
    return result;
}

void ClipMenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuItem || !item) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    QStyleOptionMenuItem copy(*item);
    const bool highlighted = (item->state & State_Selected) && (item->state & State_Enabled);
    if (const auto* menu = qobject_cast<const QMenu*>(widget)) {
        if (QAction* action = menu->actionAt(item->rect.center())) {
            const QColor color = ClipMenu::textColor(action);
            if (color.isValid() && !highlighted) {
                for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
                    copy.palette.setColor(QPalette::Active, role, color);
                    copy.palette.setColor(QPalette::Inactive, role, color);
                }
            }
        }
    }
    const QSize thumbnail = thumbnailSize(item->icon);
    if (thumbnail.isEmpty()) {
        QProxyStyle::drawControl(element, &copy, painter, widget);
        return;
    }
    // The background and the submenu arrow from the style, then the picture and the text.
    const QString text = copy.text;
    copy.icon = QIcon();
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    // The background from the style; the shortcut column and the submenu arrow as on a row of
    // the ordinary height, centred: the style sizes and places the arrow by the row's height,
    // and on a tall row it runs into the shortcut.
    QStyleOptionMenuItem keys(copy);
    copy.text.clear();
    copy.menuItemType = QStyleOptionMenuItem::Normal;
    QProxyStyle::drawControl(element, &copy, painter, widget);
    keys.text = tab < 0 ? QString() : text.mid(tab);
    const int height = QProxyStyle::sizeFromContents(CT_MenuItem, &keys, QSize(0, 0), widget).height();
    keys.rect.setTop(item->rect.y() + (item->rect.height() - height) / 2);
    keys.rect.setHeight(height);
    keys.state &= ~State_Selected;  // the background is drawn already
    if (highlighted) {
        for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
            keys.palette.setColor(role, copy.palette.color(QPalette::HighlightedText));
        }
    }
    if (!keys.text.isEmpty() || keys.menuItemType == QStyleOptionMenuItem::SubMenu) {
        QProxyStyle::drawControl(element, &keys, painter, widget);
    }
    const QRect picture(item->rect.x() + kThumbnailMargin,
                        item->rect.y() + (item->rect.height() - thumbnail.height()) / 2, thumbnail.width(),
                        thumbnail.height());
    painter->drawPixmap(picture, item->icon.pixmap(thumbnail));
    if (!text.isEmpty()) {
        const QRect textRect(picture.right() + 2 * kThumbnailMargin, item->rect.y(),
                             item->rect.right() - picture.right() - 2 * kThumbnailMargin, item->rect.height());
        painter->save();
        painter->setPen(copy.palette.color(highlighted ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text.section('\t', 0, 0));
        painter->restore();
    }
}

}  // namespace tessaly::widgets
