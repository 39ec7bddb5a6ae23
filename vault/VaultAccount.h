#pragma once

#include <optional>
#include <string>

namespace tessaly {

// The id of the logged-in user, or nothing while nobody is logged in (or no id is known).
std::optional<std::string> vaultLoginUserId();

}  // namespace tessaly
