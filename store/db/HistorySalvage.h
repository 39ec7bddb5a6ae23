#pragma once

#include "core/Bytes.h"

#include <cstddef>
#include <string>

namespace tessaly {

struct SalvageCount {
    std::size_t salvaged = 0;    // rows inserted into the restored copy
    std::size_t unreadable = 0;  // row ids whose read failed
};

// Reads, row by row and skipping what fails, every History row that the damaged database still
// yields, and inserts into the restored copy (keyed with the same passphrase) the rows whose
// file_hash and category it lacks, with their full-text rows. Content files are named by hash
// and stay where they are. Logs the counts and the time taken.
SalvageCount salvageHistory(const std::string& damagedPath, const std::string& restoredPath, const Bytes& passphrase);

}  // namespace tessaly
