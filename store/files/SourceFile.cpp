#include "store/files/SourceFile.h"

#include "core/Hash.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <utility>

namespace tessaly {
namespace {

#ifndef TRACEFS_MAGIC
#define TRACEFS_MAGIC 0x74726163
#endif
#ifndef BPF_FS_MAGIC
#define BPF_FS_MAGIC 0xcafe4a11
#endif
#ifndef CONFIGFS_MAGIC
#define CONFIGFS_MAGIC 0x62656570
#endif

// File systems whose files the kernel makes up as they are read.
bool isPseudoMagic(decltype(statfs::f_type) type) {
    switch (static_cast<unsigned long>(type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case CONFIGFS_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC: return true;
    default: return false;
    }
}

// devtmpfs reports the magic of tmpfs (or ramfs): only the mount table tells it apart.
bool isOnDevtmpfs(dev_t device) {
    std::ifstream mounts("/proc/self/mountinfo");
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers;
        fields >> id >> parent >> numbers;
        if (numbers != wanted) continue;
        const auto separator = line.find(" - ");
        if (separator == std::string::npos) continue;
        std::istringstream rest(line.substr(separator + 3));
        std::string type;
        rest >> type;
        if (type == "devtmpfs") return true;
    }
    return false;
}

bool isOnPseudoFileSystem(int fd, const struct stat& info) {
    struct statfs fileSystem {};
    if (::fstatfs(fd, &fileSystem) != 0) return true;
    if (isPseudoMagic(fileSystem.f_type)) return true;
    const auto type = static_cast<unsigned long>(fileSystem.f_type);
    return (type == TMPFS_MAGIC || type == RAMFS_MAGIC) && isOnDevtmpfs(info.st_dev);
}

}  // namespace

std::optional<SourceFile> SourceFile::open(const std::string& path, std::uint64_t maxBytes, Refusal* refusal) {
    auto refuse = [refusal](Refusal why) -> std::optional<SourceFile> {
        if (refusal) *refusal = why;
        return std::nullopt;
    };
    // Looking first spares opening a device (some act on being opened); the descriptor's own
    // test below is the one that counts, as the path may change in between.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) return refuse(Refusal::CannotOpen);
    if (!S_ISREG(before.st_mode)) return refuse(Refusal::NotRegular);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return refuse(Refusal::CannotOpen);
    SourceFile file(fd, maxBytes);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return refuse(Refusal::CannotOpen);
    if (!S_ISREG(info.st_mode)) return refuse(Refusal::NotRegular);
    if (isOnPseudoFileSystem(fd, info)) return refuse(Refusal::PseudoFileSystem);
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) return refuse(Refusal::TooLarge);
    file.reportedSize_ = static_cast<std::uint64_t>(info.st_size);
    return file;
}

SourceFile::SourceFile(SourceFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), maxBytes_(other.maxBytes_) {}

SourceFile& SourceFile::operator=(SourceFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        maxBytes_ = other.maxBytes_;
        reportedSize_ = other.reportedSize_;
    }
    return *this;
}

SourceFile::~SourceFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> SourceFile::md5() const { return md5Descriptor(fd_, maxBytes_); }

std::optional<Bytes> SourceFile::read() const {
    Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(reportedSize_));  // at most the limit
    std::uint64_t total = 0;
    std::uint8_t block[64 * 1024];
    for (;;) {
        const ssize_t got = ::pread(fd_, block, sizeof block, static_cast<off_t>(total));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return bytes;
        total += static_cast<std::uint64_t>(got);
        if (total > maxBytes_) return std::nullopt;
        bytes.insert(bytes.end(), block, block + got);
    }
}

}  // namespace tessaly
