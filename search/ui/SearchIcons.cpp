/*
 * Makes button icons on demand and keeps them for the life of the program. A button gives a
 * resource name and a tint; the PNG is loaded, tinted and then scaled. A missing file, a failed
 * decoding or a failed tint gives a null image.
 */
#include "search/ui/SearchIcons.h"

#include "resources/ResourceSet.h"
#include "widgets/ImageTint.h"

#include <map>

TESSALY_RESOURCE_SET(search_icons)

namespace tessaly::search {

namespace {

struct IconLook {
    const char* name;
    QColor tint;
};

IconLook lookFor(ItemButton button) {
    switch (button) {
    case ItemButton::favouriteFill: return {"favorite_favorite_fill1_symbol", QColor(255, 45, 85)};
    case ItemButton::favourite: return {"favorite_favorite_symbol", QColor(128, 128, 128)};
    case ItemButton::preview: return {"preview_frame_symbol", QColor(0, 122, 255)};
    case ItemButton::plugin: return {"extension_extension_symbol", QColor(175, 82, 222)};
    case ItemButton::delete_: return {"delete_delete_fill1_symbol", QColor(128, 128, 128)};
    }
    return {"", {}};
}

QImage makeIcon(ItemButton button) {
    const auto look = lookFor(button);
    const std::string path = std::string(look.name) + ".png";
    const auto& set = resources::resourceSet_search_icons();
    if (!set.isFile(path)) return {};
    const auto file = set.open(path);
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(file.begin), static_cast<int>(file.size()), "PNG")) {
        return {};
    }
    const QImage tinted = widgets::imageTintedWithColor(image, look.tint);
    if (tinted.isNull()) return {};
    // Fits the longer side: at a side of 15, a 60 x 20 image becomes 15 x 5.
    return tinted.scaled(static_cast<int>(kButtonSide), static_cast<int>(kButtonSide), Qt::KeepAspectRatio,
                         Qt::SmoothTransformation);
}

}  // namespace

const QImage& itemButtonIcon(ItemButton button) {
    static std::map<ItemButton, QImage> icons;
    auto found = icons.find(button);
    // A null result is stored as well, so a failed icon is not tried again. Map entries stay in
    // place, so a returned reference stays valid when others are added.
    if (found == icons.end()) found = icons.emplace(button, makeIcon(button)).first;
    return found->second;
}

}  // namespace tessaly::search
