#pragma once

#include <memory>

namespace tessaly {

class AppDelegate;

// On the GUI thread once the QApplication exists: fills every seam with the program's parts (the
// main queue, the clipboard and the workspace on this thread, the URL and file opener, the vault
// key holder, the neighbours' defaults), makes the application delegate and queues its start-up
// for when the event loop runs; quitting runs its shutdown.
std::shared_ptr<AppDelegate> startUp();

}  // namespace tessaly
