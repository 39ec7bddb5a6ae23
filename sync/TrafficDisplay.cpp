/*
 * Turns byte counts and one quota answer into the texts, colours and bar fractions of the usage
 * window. trafficFiguresOf builds on formatByteCount and barFraction, while usageRowOf prints in
 * MB whatever the size. Nothing is stored between calls, so their order does not matter.
 */
#include "sync/TrafficDisplay.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace tessaly::sync {
namespace {

constexpr float kPerStep = 1.0f / 1024.0f;

std::string printed(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Scaling by a power of two is exact, so rounding comes from the conversion to float: 16777217
// bytes count as 16777216.
float megabytes(std::int64_t bytes) {
    float value = static_cast<float>(bytes);
    value *= kPerStep;
    value *= kPerStep;
    return value;
}

}  // namespace

// The unit is chosen from the integer, not from the rounded text: 1536 gives "1.50 KB", and
// 1048575 still prints as "1024.00 KB".
std::string formatByteCount(std::int64_t bytes) {
    if (bytes == 0) return "0";
    if (bytes <= 1023) {
        char text[48];
        std::snprintf(text, sizeof text, "%" PRId64 " bytes", bytes);
        return text;
    }
    float value = static_cast<float>(bytes) * kPerStep;
    if (bytes <= 1048575) return printed("%.2f KB", static_cast<double>(value));
    value *= kPerStep;
    if (bytes <= 1073741823) return printed("%.2f MB", static_cast<double>(value));
    value *= kPerStep;
    return printed("%.2f GB", static_cast<double>(value));
}

// A limit of 0 means unknown and keeps the green colour. The quarter is truncated before it is
// tripled: with limit 10 it is 2, so the row is yellow from 7 and red from 10.
UsageRow usageRowOf(std::int64_t usage, std::int64_t limit) {
    UsageRow row{printed("%.2f", static_cast<double>(megabytes(usage))) + " MB", kUsageGreen, "暂无"};
    if (limit == 0) return row;
    row.limit = printed("%.2f MB", static_cast<double>(megabytes(limit)));
    // Not the status light's threshold (limit - limit / 4): the row turns yellow earlier.
    if (usage > (limit / 4) * 3) row.usageColor = kUsageYellow;
    if (usage >= limit) row.usageColor = kUsageRed;
    return row;
}

// The result is not capped at 1: 150 of 100 gives 1.5.
double barFraction(std::int64_t part, std::int64_t whole) {
    if (whole <= 0) return 0.01;
    return std::max(static_cast<double>(part) / static_cast<double>(whole), 0.01);
}

TrafficFigures trafficFiguresOf(const TrafficResponse& answer) {
    TrafficFigures figures;
    figures.alert = {"注: 用量超过限额停止同步,第二天重置用量", ""};
    if (answer.upload_limit() > 0 && answer.upload_size() > answer.upload_limit())
        figures.alert = {"注: 今日上传用量已超过限额,已停止同步,第二天重置用量", kUsageRed};

    const std::string used = formatByteCount(answer.storage_used());
    const std::string limit = formatByteCount(answer.storage_limit());
    // Storage exactly at its limit already counts as used up.
    if (answer.storage_used() >= answer.storage_limit())
        figures.total = {{"云端空间用量 (", ""}, {used, kUsageRed}, {"/", ""}, {limit, kUsageBlue}, {")", ""}};
    else
        figures.total = {{"云端空间用量 (" + used + "/" + limit + ")", ""}};
    figures.totalFraction = barFraction(answer.storage_used(), answer.storage_limit());

    figures.favourites = "云端收藏占比 (" + formatByteCount(answer.storage_fav_used()) + "/" + used + ")";
    figures.favouriteFraction = barFraction(answer.storage_fav_used(), answer.storage_used());

    // Two 20-character numbers and the UTF-8 text need 74 bytes, so the line fits.
    char history[96];
    std::snprintf(history, sizeof history, "云端非收藏历史记录 (%" PRId64 "/%" PRId64 "条)",
                  answer.history_used_non_fav(), answer.history_limit());
    figures.nonFavourites = history;
    figures.nonFavouriteFraction = barFraction(answer.history_used_non_fav(), answer.history_limit());
    return figures;
}

}  // namespace tessaly::sync
