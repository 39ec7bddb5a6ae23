#pragma once

#include "service/proto/calls.pb.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tessaly::sync {

// What the usage window shows for one quota answer, without widgets. Colours are "#rrggbb"
// texts; an empty colour is the window's own text colour.
inline constexpr const char* kUsageGreen = "#32a864";
inline constexpr const char* kUsageYellow = "#ffc908";
inline constexpr const char* kUsageRed = "#ff3b30";
inline constexpr const char* kUsageBlue = "#007aff";

// A byte count as text: "0", "N bytes" up to 1023 (negatives too), then KB, MB and GB with two
// decimals, divided in single precision.
std::string formatByteCount(std::int64_t bytes);

// One row of a daily volume against its limit.
struct UsageRow {
    std::string usage;  // "12.34 MB"
    std::string usageColor;
    std::string limit;  // "100.00 MB", or "暂无" when no limit is known
};
UsageRow usageRowOf(std::int64_t usage, std::int64_t limit);

// One coloured run of a label.
struct ColouredRun {
    std::string text;
    std::string color;
};

// A bar's fraction: part / whole, at least 0.01 (also when the whole is not positive).
double barFraction(std::int64_t part, std::int64_t whole);

// What the window shows below the two usage rows (each row is `usageRowOf` its pair).
struct TrafficFigures {
    ColouredRun alert;
    std::vector<ColouredRun> total;  // one run, or five when the storage is used up
    double totalFraction = 0.01;
    std::string favourites;
    double favouriteFraction = 0.01;
    std::string nonFavourites;
    double nonFavouriteFraction = 0.01;
};
TrafficFigures trafficFiguresOf(const TrafficResponse& answer);

}  // namespace tessaly::sync
