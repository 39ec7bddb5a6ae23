/*
 * Empties the history table and then removes the files its rows referred to. The rows are read and
 * deleted in one database block, and the copies it returns drive the file removal afterwards. File
 * errors are dropped, so one file that cannot be removed does not stop the rest.
 */
#include "store/LocalClipsWipe.h"

#include "store/DBObject.h"
#include "store/Hash.h"
#include "store/HistoryModel.h"
#include "store/PathHelper.h"
#include "store/Utils.h"

#include <filesystem>
#include <vector>

namespace tessaly {
namespace {

std::vector<HistoryModel> removeAllData() {
    std::vector<HistoryModel> deleted;
    DBObject::inDatabase([&](Database& db) {
        auto rows = db.executeQuery("select * from history");
        while (rows.next()) deleted.push_back(HistoryModel::getObjectFrom(rows));
        db.executeUpdate("delete from history");
    });
    return deleted;
}

// Rebuilds the link's name from the part of the type before the first '_': "text_x" gives "text",
// and a type without '_' is used whole. The caller must have checked file_hash, which is
// dereferenced here.
std::optional<std::string> previewLinkName(const HistoryModel& record, const std::string& contentPath) {
    const std::string type = record.type().value_or("");
    const std::string kind = type.substr(0, type.find('_'));
    const std::string& hash = *record.file_hash();
    if (kind == "text") return hash + ".txt";
    if (kind == "image") {
        const auto format = Utils::typeFromFile(contentPath);
        if (!format) return std::nullopt;
        return hash + "." + *format;
    }
    if (kind == "file") return record.file_name().value_or(hash);
    return std::nullopt;
}

void removeIfPresent(const std::optional<std::string>& path) {
    std::error_code ignored;
    if (path) std::filesystem::remove(*path, ignored);
}

void deleteFilesOf(const HistoryModel& record) {
    // The hash becomes part of the paths to delete, so a record without one that passes isClipHash
    // is skipped.
    if (!record.file_hash() || !isClipHash(*record.file_hash())) return;
    const std::string& hash = *record.file_hash();
    const auto contentPath = PathHelper::getBaseFilePath(hash);
    // An image's suffix comes from its content file, so the name is worked out before that file
    // goes.
    const auto linkName = previewLinkName(record, contentPath.value_or(""));
    removeIfPresent(contentPath);
    removeIfPresent(PathHelper::getZipsFilePath(hash));
    if (linkName) removeIfPresent(PathHelper::getPreviewsFilePath(*linkName));  // refuses unsafe names
    if (const auto encrypted = record.encryptFileName()) removeIfPresent(PathHelper::getEncFilePath(*encrypted));
}

}  // namespace

void wipeLocalClips() {
    // Every row is gone, so no other row can still need these files.
    for (const auto& record : removeAllData()) deleteFilesOf(record);
}

}  // namespace tessaly
