#pragma once

#include "app/AppWindows.h"

#include <memory>

namespace tessaly {

// The shell's openers with the vault window behind activeEncryptPanel: while a user is logged
// in it shows the vault window and starts the activation of a vault key; every other opener
// goes to `others`.
std::unique_ptr<AppWindows> withVaultWindow(std::unique_ptr<AppWindows> others);

}  // namespace tessaly
