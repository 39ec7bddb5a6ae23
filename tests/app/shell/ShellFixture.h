#pragma once

#include "app/MenuEntry.h"
#include "store/history/HistoryModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::test {

// A clip row written straight into the store (and its content file for a text).
struct ClipRow {
    std::string text;
    std::int64_t timestamp = 1000;
    std::string type = "text_txt";
    std::string category = kCategoryHistory;
    std::int64_t secert = 0;
    std::int64_t favourite = 0;
    double fileSize = 0;
    bool withFile = true;
};
HistoryModel addClip(const ClipRow& row);
std::string hashOf(const std::string& text);

// The titles of a menu, "-" for a separator.
std::vector<std::string> titlesOf(const std::vector<MenuEntry>& menu);
// The items that act on a clip (clip items, not their alternates).
std::vector<MenuEntry> clipItemsOf(const std::vector<MenuEntry>& menu);
const MenuEntry* itemTitled(const std::vector<MenuEntry>& menu, const std::string& title);

}  // namespace tessaly::test
