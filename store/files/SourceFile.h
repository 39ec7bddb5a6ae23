#pragma once

#include "core/Bytes.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tessaly {

// A file the user copied, opened once. Its hash, the copy and the zip copy are all read from this
// one descriptor, so a path that is swapped for a pipe or a device after it was looked at can
// neither block the capture nor put other bytes under the hash.
class SourceFile {
public:
    enum class Refusal {
        CannotOpen,        // missing, or no permission
        NotRegular,        // a folder, a FIFO, a socket or a device
        PseudoFileSystem,  // proc, sysfs, devtmpfs and the like: generated on reading, not content
        TooLarge,          // it reports more than the limit
    };

    // Opens without blocking (a FIFO or a device answers at once) and keeps the file only when the
    // descriptor is a regular file of at most maxBytes bytes on a real file system.
    static std::optional<SourceFile> open(const std::string& path, std::uint64_t maxBytes, Refusal* refusal = nullptr);

    SourceFile(SourceFile&& other) noexcept;
    SourceFile& operator=(SourceFile&& other) noexcept;
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;
    ~SourceFile();

    // The hash of the bytes it holds now, streamed; nullopt when a read fails or it has grown
    // beyond the limit (the size a file reports is not trusted).
    std::optional<std::string> md5() const;
    // All of its bytes; nullopt as for md5().
    std::optional<Bytes> read() const;

private:
    SourceFile(int fd, std::uint64_t maxBytes) : fd_(fd), maxBytes_(maxBytes) {}

    int fd_ = -1;
    std::uint64_t maxBytes_ = 0;
    std::uint64_t reportedSize_ = 0;
};

}  // namespace tessaly
