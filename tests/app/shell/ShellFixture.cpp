/*
 * Puts clips into the store without going through capture, and flattens or searches built menus so
 * that tests can compare them as plain lists.
 */
#include "ShellFixture.h"

#include "core/Hash.h"
#include "store/files/ClipFileManager.h"

namespace tessaly::test {

std::string hashOf(const std::string& text) { return md5String(text); }

HistoryModel addClip(const ClipRow& row) {
    HistoryModel record;
    record.set_content(row.text);
    record.set_file_hash(hashOf(row.text));
    record.set_type(row.type);
    record.set_timestamp(row.timestamp);
    record.set_category(row.category);
    record.set_secert(row.secert);
    record.set_favourite(row.favourite);
    record.set_file_size(row.fileSize);
    record.save();
    // The content file is saved under the same hash as the record's file_hash, which ties the two
    // together. Clearing withFile leaves a record without its file.
    if (row.withFile) ClipFileManager::sharedInstance().saveString(row.text, hashOf(row.text));
    return record;
}

std::vector<std::string> titlesOf(const std::vector<MenuEntry>& menu) {
    std::vector<std::string> titles;
    for (const auto& item : menu) titles.push_back(item.kind == MenuEntry::Kind::Separator ? "-" : item.title);
    return titles;
}

std::vector<MenuEntry> clipItemsOf(const std::vector<MenuEntry>& menu) {
    std::vector<MenuEntry> clips;
    for (const auto& item : menu) {
        if (item.submenu == MenuEntry::Submenu::Clip) clips.push_back(item);
    }
    return clips;
}

// Looks for the exact title at this level and doesn't enter children. The pointer leads into the
// given vector, so that vector must outlive it.
const MenuEntry* itemTitled(const std::vector<MenuEntry>& menu, const std::string& title) {
    for (const auto& item : menu) {
        if (item.title == title) return &item;
    }
    return nullptr;
}

}  // namespace tessaly::test
