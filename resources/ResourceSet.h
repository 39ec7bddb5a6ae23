#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace tessaly::resources {

// A file compiled into the program: a read-only byte range.
struct ResourceFile {
    const char* begin = nullptr;
    const char* end = nullptr;
    std::size_t size() const { return static_cast<std::size_t>(end - begin); }
    std::string_view view() const { return {begin, size()}; }
};

// A read-only file system in memory, built from the files compiled into one resource set.
// Each set's accessor builds its index once, on first use (a function-local static). Paths are relative and use "/"
// ("contrib/pinyin.txt"); folders exist implicitly.
class ResourceSet {
public:
    ResourceSet(std::initializer_list<std::pair<const char*, ResourceFile>> files);

    // Throws std::system_error with ENOENT when the path names no file.
    ResourceFile open(std::string_view path) const;
    bool isFile(std::string_view path) const;
    bool isDirectory(std::string_view path) const;

private:
    std::map<std::string, ResourceFile, std::less<>> index_;
};

}  // namespace tessaly::resources

// Declares the accessor of a resource set made by tessaly_add_resource_set(... SET name ...).
#define TESSALY_RESOURCE_SET(name)           \
    namespace tessaly::resources {           \
    const ResourceSet& resourceSet_##name(); \
    }
