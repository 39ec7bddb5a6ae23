#pragma once

#include <cstdint>

namespace tessaly {
class HistoryModel;
}

namespace tessaly::search {

// The store's side of marking a clip from the panel. `shown` is the record an item cell shows.

// Makes the clip a favourite at `now`: its favourite row is saved and marked for the push, and
// the shown record takes the new value.
void markFavourite(HistoryModel& shown, std::int64_t now);

// Every row of the clip's hash takes the shown record's favourite value.
void writeFavouriteToRows(const HistoryModel& shown);

// A removal while nobody is logged in: the favourite row goes, and the rows left say "removed at
// now", so the clip no longer reads as a favourite and a later sync does not bring the mark back.
void unmarkLocally(HistoryModel& shown, std::int64_t now);

}  // namespace tessaly::search
