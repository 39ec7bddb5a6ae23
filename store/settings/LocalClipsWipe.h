#pragma once

#include <functional>

namespace tessaly {

// The clip store's part of a log-out: deleting every local clip and its content files. The
// history and the content files stand above the login state, so the program fills this at
// start-up (with wipeLocalClips of store/files); while it is empty a log-out deletes no clip.
class LocalClipsWipe {
public:
    static void install(std::function<void()> wipe);
    static void reset();
    // Runs the installed wipe on the calling thread.
    static void run();
};

}  // namespace tessaly
