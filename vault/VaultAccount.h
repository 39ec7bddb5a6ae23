#pragma once

#include <optional>
#include <string>

namespace tessaly {

// The login user id; it stays set during a log-out until the vault's part of it has run.
std::optional<std::string> vaultLoginUserId();
// The id of the logged-in user; nothing while nobody is logged in (or no id is known).
std::optional<std::string> vaultLoggedInUserId();

}  // namespace tessaly
