#pragma once

#include <functional>

namespace tessaly::sync {

// The content-file loop that the push loops hand over to when nothing is left to push. It is
// filled at start-up by the file transfer; until then a step does nothing.
class FileService {
public:
    static void install(std::function<void()> process);
    static void reset();
    // One step of the file loop; returns at once.
    static void process();
};

}  // namespace tessaly::sync
