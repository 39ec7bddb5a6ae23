#pragma once

#include "store/history/HistoryModel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::search {

inline constexpr std::int64_t kItemsPerRow = 5;

// The store's queries the grid runs, synchronously on the calling thread.
struct SearchSource {
    std::function<std::int64_t(bool favourite)> listCount;
    std::function<std::vector<HistoryModel>(std::int64_t line, bool favourite)> listLine;
    std::function<std::int64_t(std::string_view text, bool favourite)> searchCount;
    std::function<std::vector<HistoryModel>(std::string_view text, std::int64_t line, bool favourite)> searchLine;

    // The clip store: DBKeeper's lists and searchWrapper's full-text searches.
    static SearchSource store();
};

// What a new search text asks of the grid.
enum class TextChange {
    Reload,         // a new text: reload, keep the selection, column 0
    Nothing,        // the same text again
    ReloadFromTop,  // no text: the category list from row 0
};

// The grid's rows: five clips each, from the category list or the search for the current text.
// Nothing is kept: every row is fetched when asked for, one query of five records.
class SearchResults {
public:
    explicit SearchResults(SearchSource source);

    const std::optional<std::string>& lastText() const { return lastText_; }
    void clearText() { lastText_.reset(); }
    // The debounced text of the field, used as typed.
    TextChange textChanged(const std::string& text);

    std::int64_t rowCount(bool favourite) const;
    // One record object per clip: a record's identity is the shown item.
    std::vector<std::shared_ptr<HistoryModel>> row(std::int64_t index, bool favourite) const;

private:
    SearchSource source_;
    std::optional<std::string> lastText_;
};

}  // namespace tessaly::search
