#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace tessaly::test {

// Another program that, as fast as it can, swaps a fresh regular file (the content followed by the
// round's number) and then a fresh FIFO over one path. Every FIFO also keeps a name of its own in the folder, so that a
// reader caught in the open of one can be let go (by opening it for writing) once a test has seen it hang.
class SwappingFileAndFifo {
public:
    SwappingFileAndFifo(std::filesystem::path folder, std::filesystem::path path, std::string content)
        : folder_(std::move(folder)),
          path_(std::move(path)),
          content_(std::move(content)),
          thread_([this] { swap(); }) {}
    ~SwappingFileAndFifo() { stop(); }
    SwappingFileAndFifo(const SwappingFileAndFifo&) = delete;
    SwappingFileAndFifo& operator=(const SwappingFileAndFifo&) = delete;

    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

    void releaseReaders() const {
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            if (!entry.path().filename().string().starts_with("kept-")) continue;
            const int fd = ::open(entry.path().c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
    }

private:
    void swap() {
        for (int round = 0; !stop_; ++round) {
            const auto regular = folder_ / "next-regular";
            std::ofstream(regular, std::ios::binary) << content_ << " " << round;
            std::filesystem::rename(regular, path_);
            const auto fifo = folder_ / "next-fifo";
            ::mkfifo(fifo.c_str(), 0600);
            std::filesystem::create_hard_link(fifo, folder_ / ("kept-" + std::to_string(round)));
            std::filesystem::rename(fifo, path_);
        }
    }

    std::filesystem::path folder_;
    std::filesystem::path path_;
    std::string content_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace tessaly::test
