#pragma once

namespace tessaly {

// SIGINT and SIGTERM end the event loop (through a pipe, so the handler only writes a byte), so
// that the shutdown steps run. Call once, on the GUI thread, after the application exists.
void quitApplicationOnTerminationSignals();

}  // namespace tessaly
