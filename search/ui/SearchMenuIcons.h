#pragma once

#include <QIcon>

namespace tessaly::search {

enum class SearchMenuIcon { extension, sync, cloudDownload };

// The small pictures of the panel's menu items, drawn once.
QIcon searchMenuIcon(SearchMenuIcon icon);

}  // namespace tessaly::search
