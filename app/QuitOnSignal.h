#pragma once

#include <chrono>

namespace tessaly {

// How long quitting may take before the process ends regardless.
constexpr std::chrono::milliseconds kQuitDeadline{5000};

// SIGINT and SIGTERM end the event loop (through a pipe, so the handler only writes a byte), so
// that the shutdown steps run. Quitting always ends: from the first termination signal, or from
// the start of any quit of the event loop, a watchdog thread gives the shutdown `deadline`, then
// ends the process itself (committed clips are already on disk; a worker stuck in Lua or in a
// blocking call cannot hold the process). Call once, on the GUI thread, after the application
// exists and before the shutdown steps are connected to aboutToQuit.
void quitApplicationOnTerminationSignals(std::chrono::milliseconds deadline = kQuitDeadline);

}  // namespace tessaly
