#pragma once

#include "store/files/ClipFileManager.h"
#include "store/index/searchWrapper.h"
#include "tests/support/ClipRows.h"

#include <string>

namespace tessaly::test {

// A text clip of the real store: its row, its content file and its indexed text. The row's
// content (what the cell shows) is its name.
inline void storeClip(const std::string& name, const std::string& text, std::int64_t time,
                      const std::string& category = kCategoryHistory, std::int64_t favourite = 0) {
    ClipFileManager::sharedInstance().saveString(text, hashOf(name));
    insertRow({.name = name, .time = time, .category = category, .favourite = favourite});
    searchWrapper::insert(text, hashOf(name));
}

inline void clearIndex() { searchWrapper::cleanup(); }

}  // namespace tessaly::test
