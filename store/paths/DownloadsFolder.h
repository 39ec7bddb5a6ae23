#pragma once

#include <string>
#include <string_view>

namespace tessaly {

// The user's Downloads folder: XDG_DOWNLOAD_DIR of user-dirs.dirs in $XDG_CONFIG_HOME (else
// ~/.config), else ~/Downloads.
std::string downloadsFolder();

// The folder an XDG_DOWNLOAD_DIR line of user-dirs.dirs text names ("$HOME/..." or an absolute
// path, in double quotes); "" when the text names none.
std::string downloadFolderFromUserDirs(std::string_view userDirs, const std::string& home);

}  // namespace tessaly
