/*
 * Chooses, on every call, between the category queries and the full-text queries of an injected
 * SearchSource, and turns their answers into grid rows. The remembered text is the switch: while
 * it is unset the list queries run, otherwise the search queries. textChanged moves that switch
 * before it answers, so a reload that follows it sees the new text in both rowCount and row.
 */
#include "search/SearchResults.h"

#include "store/history/DBKeeper.h"
#include "store/index/searchWrapper.h"

namespace tessaly::search {

SearchSource SearchSource::store() {
    // The lambdas fill the fields by position, so their order must follow the declaration of
    // SearchSource.
    return {
        [](bool favourite) { return DBKeeper::listHistoryCount(favourite); },
        [](std::int64_t line, bool favourite) { return DBKeeper::getHistoriesWithLine(line, favourite); },
        [](std::string_view text, bool favourite) { return searchWrapper::searchCount(text, favourite); },
        [](std::string_view text, std::int64_t line, bool favourite) {
            return searchWrapper::searchHistories(text, line, favourite);
        },
    };
}

SearchResults::SearchResults(SearchSource source) : source_(std::move(source)) {}

TextChange SearchResults::textChanged(const std::string& text) {
    if (text.empty()) {
        lastText_.reset();
        return TextChange::ReloadFromTop;
    }
    // An unset text equals no string, so the first text after a clear reloads.
    if (lastText_ == text) return TextChange::Nothing;
    lastText_ = text;
    return TextChange::Reload;
}

std::int64_t SearchResults::rowCount(bool favourite) const {
    const std::int64_t count = lastText_ ? source_.searchCount(*lastText_, favourite) : source_.listCount(favourite);
    if (count < 1) return 0;
    // Rounds up so that a partly filled last row counts: 11 clips give (11 + 4) / 5 = 3 rows, 10
    // give 14 / 5 = 2.
    return (count + kItemsPerRow - 1) / kItemsPerRow;
}

std::vector<std::shared_ptr<HistoryModel>> SearchResults::row(std::int64_t index, bool favourite) const {
    auto records = lastText_ ? source_.searchLine(*lastText_, index, favourite) : source_.listLine(index, favourite);
    std::vector<std::shared_ptr<HistoryModel>> shown;
    shown.reserve(records.size());
    for (auto& record : records) shown.push_back(std::make_shared<HistoryModel>(std::move(record)));
    return shown;
}

}  // namespace tessaly::search
