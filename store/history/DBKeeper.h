#pragma once

#include "store/history/HistoryModel.h"
#include "store/history/ServiceClip.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessaly {

// Every question about the clip history that is not about one record alone. Each operation runs
// its statements as one synchronous block on the clip database queue, so it may be called from
// any thread, but never from inside another database block. "Newest first" orders by timeStamp
// descending; rows with equal times come in no fixed order. Success flags tell whether the
// statement ran, not whether it changed a row. Without an open clip database lists are empty,
// records null, counts 0, flags false and updates do nothing.
//
// Operations that delete rows select and delete in the same block, so they answer exactly the
// deleted records; hand those to ClipFileManager::deleteFilesWithHistoryArray.
class DBKeeper {
public:
    // --- Lists and pages
    // The newest 30 records of "history".
    static std::vector<HistoryModel> getAllHistory();
    static std::vector<HistoryModel> getAllHistoryAtCategory(const std::string& category);
    // At most 200 records, newest first; -1 answers every record of the category.
    static std::vector<HistoryModel> getAllHistoryAtCategory(const std::string& category, std::int64_t count);
    // One row of the search panel: up to 5 records whose content file is here, skipping line * 5.
    static std::vector<HistoryModel> getHistoriesWithLine(std::int64_t line, bool favourite);
    static std::int64_t listHistoryCount(bool favourite);
    // Text records of "history" from that time on, oldest first.
    static std::vector<HistoryModel> getHistoryGreatThan(double time);
    // The newest record of any category.
    static std::optional<HistoryModel> getLatestClip();
    // True when the newest row of any category carries the hash (compared lower-cased).
    static bool isLatestClip(const std::optional<std::string>& hash);
    // Every distinct hash of a text clip, any category.
    static std::vector<std::string> getAllHashArray();

    // --- Selections for the sync services
    // The newest record of the category that carries a push mark, is not private and is not
    // larger than HistoryLimits::maxFileSize.
    static std::optional<HistoryModel> getUnProcessHistory();
    static std::optional<HistoryModel> getUnProcessFavourite();
    // The newest record with a service file id whose file is on exactly one side.
    static std::optional<HistoryModel> getFileProcessHistory();
    static std::set<std::string> hashSetOfLocalAllHistory(bool favourite);

    // --- Updates by hash (the first three do nothing for an empty hash)
    static void setLocalFileOkWithHash(const std::string& hash);
    // Detaches the clip from the service.
    static void setLocalHistoryOnly(const std::string& hash);
    static void setRemoteFileReady(std::int64_t ready, const std::string& hash,
                                   const std::optional<std::string>& keyHash);
    static bool updateTimestamp(double time, const std::string& hash);
    static bool setFavourite(std::int64_t favourite, const std::string& hash);
    static bool updateHistoryID(const std::optional<std::string>& historyId, std::int64_t fileId,
                                const std::string& hash);
    // With the key hash now in force: detaches clips that travelled under another key, drops
    // clips whose content is not here, and marks every favourite and the newest 30 other clips
    // for push. Nothing for an empty key hash.
    static void setLocalOnlyWithoutKeyHash(const std::string& keyHash);

    // --- Deletions and tests
    static bool deleteClipItem(const std::string& hash);
    static bool deleteClipItem(const std::string& hash, const std::string& category);
    static std::vector<HistoryModel> deleteHistoryWithId(const std::string& historyId);
    // Trims the category to HistoryLimits::maxHistoryCount: only rows strictly older than the
    // limit-th newest row go, so ties at the limit all stay.
    static std::vector<HistoryModel> cleanupDatabase(const std::string& category);
    // Every row whose favourite value is not positive, in both categories.
    static std::vector<HistoryModel> clearAllHistory();
    static std::vector<HistoryModel> clearHistoryLessThan(std::int64_t time);
    static std::vector<HistoryModel> removeAllData();
    // Rows whose file is neither here nor on the service.
    static void removeInvalidDatas();
    // True when any row, in any category, carries the hash.
    static bool historyExist(const std::string& hash);
    // True when a row of the hash, in any category, is an image clip.
    static bool isImageClip(const std::string& hash);

    // --- Merging a clip received from the service (store/index/DBKeeperSync.cpp: it writes the
    // content file and queues the text for the index, which both stand above the history)
    // Takes the service's fields into the hash's record (or a new one), keeps the later time and
    // the later favourite action, decrypts or copies the content, and saves it only when it has
    // content, the vault key is ready and a user is logged in. Content that is the clip's whole
    // text is also written as its content file, indexed and announced (FILE_DOWNLOAD_DONE).
    // A hash that is not 32 lower-case hexadecimal digits is ignored. Synchronous.
    static void syncServerHistory(const ServiceClip& clip);
    // The same for each clip in order, with every row write of the list in one transaction; the
    // content files are written and the texts indexed and announced as for one clip. Holds the
    // clips' content-file locks throughout.
    static void syncServerHistories(const std::vector<ServiceClip>& clips);
};

}  // namespace tessaly
