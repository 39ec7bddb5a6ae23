#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly::share {

// The body of a "path" share as it arrives: checked to be UTF-8 without a NUL byte, and kept
// only as long as a path can be, so a long body costs no memory.
class SharedPath {
public:
    static constexpr std::size_t kMaxPathBytes = 4096;

    void append(std::string_view data);
    // After the last data: whether the whole body is UTF-8 without a NUL byte.
    bool isValid() const;
    // The path to look at; nullopt when the body is not valid or too long to name a file.
    std::optional<std::string> path() const;

private:
    bool valid_ = true;
    bool tooLong_ = false;
    std::string pending_;  // the start of a character that the next data complete
    std::string kept_;
};

}  // namespace tessaly::share
