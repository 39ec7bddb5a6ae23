/*
 * Serves help pages out of a resource set, decoding their bytes from UTF-8.
 */
#include "search/ui/SearchHelpPages.h"

#include "resources/ResourceSet.h"

TESSALY_RESOURCE_SET(search)

namespace tessaly::search {

std::function<bool(std::string_view)>& SearchHelpPages::isFile() {
    static std::function<bool(std::string_view)> lookup = [](std::string_view page) {
        return resources::resourceSet_search().isFile(page);
    };
    return lookup;
}

std::optional<QString> SearchHelpPages::page(std::string_view name) {
    // An empty std::function throws when called, so it is tested first; a page reported absent is
    // not opened.
    if (!isFile() || !isFile()(name)) return std::nullopt;
    const auto file = resources::resourceSet_search().open(name);
    return QString::fromUtf8(file.begin, static_cast<qsizetype>(file.size()));
}

}  // namespace tessaly::search
