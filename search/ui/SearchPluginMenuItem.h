#pragma once

#include <QAction>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace tessaly::search {

// A menu item that carries what its action works on: the text a plug-in or copy-and-paste
// takes, and the links an open-link item opens.
class SearchPluginMenuItem : public QAction {
    Q_OBJECT
public:
    using QAction::QAction;

    std::optional<QString> text;
    QList<QUrl> links;
};

}  // namespace tessaly::search
