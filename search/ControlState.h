#pragma once

#include <cstdint>

namespace tessaly::search {

// Which part of the panel has the keyboard.
enum class ControlState : std::uint8_t {
    none = 0,    // the panel has not chosen yet
    input = 1,   // the search field: typed text goes there
    select = 2,  // the grid: keys move the selection and act on the selected clip
};

}  // namespace tessaly::search
