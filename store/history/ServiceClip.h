#pragma once

#include <cstdint>
#include <string>

namespace tessaly {

// A clip as the service sends it (one entry of a pull or a push message). Texts the service left
// out are empty, as on the wire; the merge keeps them as none.
struct ServiceClip {
    std::string online_id;
    std::string content;
    std::int64_t timestamp = 0;
    std::int64_t init_timestamp = 0;
    std::string type;
    std::string device_name;
    std::string file_hash;
    std::int64_t file_ready = 0;
    std::int64_t file_size = 0;
    std::string file_name;
    std::int64_t favourite = 0;
    std::string key_hash;

    bool operator==(const ServiceClip&) const = default;
};

}  // namespace tessaly
