#pragma once

#include "store/settings/LastClipHash.h"

#include <cstdint>
#include <string>

namespace tessaly {

// Keeps the last captured clip in the settings store, under "LastClipHashJson", as a data value
// holding the record's JSON. Each operation is one read, write or removal of that key.
class Config {
public:
    static Config& shared();
    static Config& sharedInstance() { return shared(); }

    // The stored record, or the empty record when nothing usable is stored.
    LastClipHash getLastClipHash() const;
    // Replaces the stored record; when it cannot be encoded the stored value stays.
    void setLastClipHashWithHashValue(const std::string& hash, std::int64_t ts);
    void clearLastClipHash();
};

}  // namespace tessaly
