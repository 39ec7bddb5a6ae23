#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string_view>

namespace tessaly::search {

// The panel's local help pages ("shortcut.html", "preview.html"), compiled into the program.
struct SearchHelpPages {
    // Whether the page is there; replaceable so that a program without the pages can be tried.
    static std::function<bool(std::string_view page)>& isFile();
    // The page's HTML; nothing when it is not there.
    static std::optional<QString> page(std::string_view name);
};

}  // namespace tessaly::search
