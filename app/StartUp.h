#pragma once

namespace tessaly {

// The start-up sequence, on the GUI thread once the application exists: the main queue, the
// clip database (the process ends when it is damaged), the first-run indexing, the login state,
// the privacy rule and the clipboard monitor, which polls once at once.
void startUp();

// Closes the clip database; the application is about to quit.
void shutDown();

}  // namespace tessaly
