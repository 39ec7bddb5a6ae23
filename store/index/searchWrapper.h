#pragma once

#include "store/history/HistoryModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// The door to the full-text index. Typed queries are never parsed here: every statement hands
// them to the SQL function simple_query, so a clip is found by its words, digits and characters
// and, for Chinese text, by pinyin spellings and initials. A clip counts only when its content
// file is here (local_file_ok = 1); without the favourites flag a clip held in both categories
// counts once.
class searchWrapper {
public:
    // Indexes a clip's text (nullopt indexes NULL, which never matches). A hash already indexed
    // keeps its first text. Runs on the caller's thread, waiting for the clip database queue.
    // False when the statement never reached the database (it is closed, or was never opened).
    static bool insert(const std::optional<std::string>& text, const std::string& hash);
    // Empties the index.
    static void cleanup();

    // Reads the table of clips the searches use on the search queue and returns at once, so
    // that the first search finds it ready. Call it once the launch is done.
    static void prepareInBackground();

    // Counts and pages run one at a time on the serial queue "search", then on the clip database
    // queue; they block the caller and must not be called from either queue. An empty query, or one
    // of blanks only (its match expression is empty), runs nothing and answers 0 or an empty page.
    // A count and the pages of the same query share one match while the database is unchanged.
    static std::int64_t searchCount(std::string_view query, bool favourite);
    // Line n holds the matches n * 5 to n * 5 + 4, one per hash, newest first (equal times by
    // hash); of a clip in both categories, the row added first whose file is here.
    static std::vector<HistoryModel> searchHistories(std::string_view query, std::int64_t line, bool favourite);
};

}  // namespace tessaly
