#pragma once

namespace tessaly {

// Sets up logging once per process: a console sink and a rotating file sink
// (logs/tessaly.log in the data folder, 1 MiB per file, 5 files), both for every level, on
// spdlog's default logger. Later calls do nothing. Safe to call from any thread.
class CLogger {
public:
    static void config();
};

}  // namespace tessaly
