/*
 * Marks and unmarks a clip as a favourite, both in the store and in the shown record; the sign of
 * the favourite value tells the two apart.
 */
#include "search/SearchFavourites.h"

#include "store/history/DBKeeper.h"
#include "store/history/HistoryModel.h"

namespace tessaly::search {

void markFavourite(HistoryModel& shown, std::int64_t now) {
    HistoryModel favourite = shown.copy();
    favourite.fetch();
    favourite.set_category(std::string(kCategoryFavourite));
    favourite.set_favourite(now);
    favourite.save();
    favourite.increase_change_count();
    shown.set_favourite(favourite.favourite());
}

void writeFavouriteToRows(const HistoryModel& shown) {
    if (!shown.file_hash()) return;
    DBKeeper::setFavourite(shown.favourite().value_or(0), *shown.file_hash());
}

void unmarkLocally(HistoryModel& shown, std::int64_t now) {
    if (!shown.file_hash()) return;
    DBKeeper::deleteClipItem(*shown.file_hash(), kCategoryFavourite);
    // With now = 1000 the value becomes -1000, which fails the "> 0" test for favourites. It has
    // to be set before the next call, which reads it from shown.
    shown.set_favourite(-now);
    writeFavouriteToRows(shown);
}

}  // namespace tessaly::search
