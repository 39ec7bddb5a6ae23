/*
 * Writes a file whole or not at all, reads one into memory under a size limit, and makes folders
 * private. New content goes to a temporary name and gets its final name only once its bytes are
 * flushed; a failure on the way removes the temporary file and throws. Descriptors are closed by a
 * small owning class, and failed system calls become std::system_error through one helper.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace tessaly::platform {

namespace {

// Reads errno, so call it directly after the system call that failed.
[[noreturn]] void throwErrno(const std::string& what, const std::filesystem::path& file) {
    throw std::system_error(errno, std::generic_category(), what + " " + file.string());
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

void writeAll(int fd, std::string_view content, const std::filesystem::path& file) {
    while (!content.empty()) {
        // write() may take only part of the content: if it accepts 4 of 10 bytes, the next round
        // offers the remaining 6.
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throwErrno("cannot write", file);
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

bool writeFileAtomically(const std::filesystem::path& file, std::string_view content, mode_t permissions,
                         ExistingFile existing) {
    // In the same folder as the target, since rename() and link() do not work across file systems.
    std::string temporary = file.string() + ".tmp-XXXXXX";
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) throwErrno("cannot create a temporary file for", file);
    try {
        if (::fchmod(fd.get(), permissions) != 0) throwErrno("cannot set permissions of", file);
        writeAll(fd.get(), content, file);
        if (::fsync(fd.get()) != 0) throwErrno("cannot flush", file);
        // release() empties the owner first, so its destructor does not close the same descriptor
        // number again.
        if (::close(fd.release()) != 0) throwErrno("cannot close", file);
        if (existing == ExistingFile::Keep) {
            // link() never replaces: of two racing writers, one wins and the other keeps its file.
            if (::link(temporary.c_str(), file.c_str()) != 0) {
                if (errno != EEXIST) throwErrno("cannot create", file);
                ::unlink(temporary.c_str());
                return false;
            }
            ::unlink(temporary.c_str());
        } else if (::rename(temporary.c_str(), file.c_str()) != 0) {
            throwErrno("cannot replace", file);
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // Make the new name itself durable.
    Descriptor folder(::open(file.parent_path().empty() ? "." : file.parent_path().c_str(), O_RDONLY | O_DIRECTORY));
    if (folder.get() >= 0) ::fsync(folder.get());
    return true;
}

std::optional<Bytes> readFileIfExists(const std::filesystem::path& file, std::uint64_t maxBytes) {
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        throwErrno("cannot open", file);
    }
    Bytes content;
    std::uint8_t buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            throwErrno("cannot read", file);
        }
        if (got == 0) break;
        // content.size() never exceeds maxBytes here, so the subtraction cannot wrap. With
        // maxBytes 20000, a first read of 16384 leaves room for 3616, and a second read of 4000
        // throws.
        if (static_cast<std::uint64_t>(got) > maxBytes - content.size()) {
            throw std::system_error(EFBIG, std::generic_category(), "larger than allowed: " + file.string());
        }
        content.insert(content.end(), buffer, buffer + got);
    }
    return content;
}

void createPrivateFolder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    // A separate step because a folder that already exists keeps its mode in the call above. The
    // parents' modes are not changed.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
}

}  // namespace tessaly::platform
