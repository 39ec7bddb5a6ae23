#include "store/desktop/CLogger.h"

#include "store/paths/PathHelper.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <sys/stat.h>
#include <cstdio>
#include <memory>
#include <mutex>

namespace tessaly {
namespace {

constexpr std::size_t kLogFileSize = 1024 * 1024;
constexpr std::size_t kLogFileCount = 5;

void makeLogger() {
    std::vector<spdlog::sink_ptr> sinks;
    sinks.push_back(std::make_shared<spdlog::sinks::stdout_color_sink_mt>());
    try {
        const std::string file = PathHelper::getLogFilePath() + "/tessaly.log";
        // The log names clips and accounts: its files are the user's alone, rotated ones too.
        spdlog::file_event_handlers handlers;
        handlers.after_open = [](const spdlog::filename_t&, std::FILE* stream) { ::fchmod(::fileno(stream), 0600); };
        sinks.push_back(
            std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file, kLogFileSize, kLogFileCount, false, handlers));
    } catch (const spdlog::spdlog_ex& error) {
        // No writable logs folder: keep the console sink alone.
        spdlog::error("log file sink unavailable: {}", error.what());
    }
    auto logger = std::make_shared<spdlog::logger>("tessaly", sinks.begin(), sinks.end());
    // Debug lines (menu openings and the like) are for a developer's build, not the user's log.
    logger->set_level(spdlog::level::info);
    logger->flush_on(spdlog::level::info);
    spdlog::set_default_logger(std::move(logger));
}

}  // namespace

void CLogger::config() {
    static std::once_flag once;
    // Threads that arrive during the first call wait until the logger is in place.
    std::call_once(once, makeLogger);
}

}  // namespace tessaly
