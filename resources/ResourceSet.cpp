/*
 * Answers file and folder questions from one sorted index of full paths, filled by the constructor
 * and only read afterwards.
 */
#include "resources/ResourceSet.h"

#include <cerrno>
#include <system_error>

namespace tessaly::resources {

ResourceSet::ResourceSet(std::initializer_list<std::pair<const char*, ResourceFile>> files) {
    // When a path occurs twice the first entry stays, as emplace does not overwrite.
    for (const auto& [path, file] : files) index_.emplace(path, file);
}

ResourceFile ResourceSet::open(std::string_view path) const {
    auto it = index_.find(path);
    if (it == index_.end()) throw std::system_error(ENOENT, std::generic_category(), std::string(path));
    return it->second;
}

bool ResourceSet::isFile(std::string_view path) const { return index_.find(path) != index_.end(); }

bool ResourceSet::isDirectory(std::string_view path) const {
    if (path.empty()) return true;
    std::string prefix(path);
    if (prefix.back() != '/') prefix.push_back('/');
    // Sorted keys put everything under a folder right at its prefix: "contrib" becomes "contrib/"
    // and meets "contrib/pinyin.txt", while "contrib2.txt" does not count.
    auto it = index_.lower_bound(prefix);
    return it != index_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace tessaly::resources
