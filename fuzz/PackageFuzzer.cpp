// Plug-in package unpacking: the input is a zip archive. Unpacking succeeds only when every file
// entry it wrote is exactly what libzip reads, whole, from the archive (a damaged CRC, deflate
// stream or declared size must fail the unpack, never leave a short or padded file behind), and
// nothing appears outside the destination folder.
#include "fuzz/FuzzInput.h"
#include "plugins/runtime/PackageUnzip.h"

#include <zip.h>

#include <spdlog/spdlog.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using tessaly::fuzz::broken;

// The whole entry as libzip reads it, or nullopt when it cannot be read whole.
std::optional<std::string> readWhole(zip_t* archive, zip_uint64_t index, const zip_stat_t& info) {
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file) return std::nullopt;
    std::string bytes;
    char buffer[4096];
    zip_int64_t got = 0;
    while ((got = zip_fread(file, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (bytes.size() > tessaly::plugins::kMaxUnpackedBytes) break;
    }
    const bool closed = zip_fclose(file) == 0;
    if (got < 0 || !closed) return std::nullopt;
    if ((info.valid & ZIP_STAT_SIZE) && bytes.size() != info.size) return std::nullopt;
    return bytes;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool hasDotDot(const std::string& name) {
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

struct Folder {
    fs::path path;
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "package-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) broken("no scratch folder");
        path = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    static const bool quiet = [] {
        spdlog::set_level(spdlog::level::off);
        return true;
    }();
    (void)quiet;
    Folder scratch;
    const fs::path archivePath = scratch.path / "package.cpk";
    std::ofstream(archivePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const fs::path destination = scratch.path / "unpacked";
    fs::create_directory(destination);

    const int result = tessaly::plugins::unzip_package(archivePath.string(), destination.string());

    for (const auto& entry : fs::directory_iterator(scratch.path)) {
        const auto name = entry.path().filename();
        if (name != "package.cpk" && name != "unpacked") broken("something was written outside the destination");
    }
    if (result != 0) return 0;

    int error = 0;
    zip_t* archive = zip_open(archivePath.c_str(), ZIP_RDONLY, &error);
    if (!archive) broken("the unpack succeeded on an archive libzip cannot open");
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    for (zip_int64_t index = 0; index < entries; ++index) {
        zip_stat_t info;
        zip_stat_init(&info);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &info) != 0 || !info.name) continue;
        const std::string name(info.name);
        if (name.empty() || name.front() == '/' || name.back() == '/' || hasDotDot(name)) continue;
        const fs::path target = destination.string() + "/" + name;
        struct stat written {};
        // A file whose folder did not exist was skipped; a link or device entry was never made.
        if (::lstat(target.c_str(), &written) != 0 || !S_ISREG(written.st_mode)) continue;
        const auto whole = readWhole(archive, static_cast<zip_uint64_t>(index), info);
        if (!whole) broken("the unpack succeeded although an entry it wrote cannot be read whole", name);
        if (readFile(target) != *whole) broken("a written entry differs from what libzip reads", name);
    }
    zip_discard(archive);
    return 0;
}
