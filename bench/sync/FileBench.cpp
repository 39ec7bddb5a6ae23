// The content-file loop's costs against the service fake: each step of a 100 MB file alone
// (encryption, the form upload, the signed download into tmp/, decryption, unpacking), the whole
// loop for one clip at the size limit, and 1,000 small images. Run each alone (peak resident
// memory is per process):
//   bash scripts/with-test-services.sh build/bench/sync_file_bench --benchmark_filter=Encrypt
#include "bench/support/ProcessMemory.h"
#include "bench/sync/SyncBenchSupport.h"
#include "core/Hash.h"
#include "store/db/DBObject.h"
#include "store/db/Database.h"
#include "store/files/ClipZip.h"
#include "store/history/DBKeeper.h"
#include "store/history/HistoryLimits.h"
#include "store/paths/PathHelper.h"
#include "store/settings/Utils.h"
#include "sync/DownloadFileManager.h"
#include "sync/FileLoop.h"
#include "sync/FileService.h"
#include "sync/UploadFileManager.h"
#include "vault/ZeroManager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using namespace tessaly;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;
using bench::mainQueueCost;
using bench::pumpUntil;
using bench::requestsTo;
using bench::resetMainQueueCost;
using bench::resetPeak;
using bench::statusMb;

constexpr std::int64_t kBigFile = 100 * 1024 * 1024;
constexpr std::int64_t kLimitFile = 15'728'640;  // the default content size limit
constexpr int kSmallImages = 1000;
constexpr std::int64_t kSmallImage = 24 * 1024;

std::filesystem::path home() { return std::getenv("HOME"); }

// Bytes like those of a compressed image (they do not deflate), written in pieces.
void writePatterned(const std::string& path, std::int64_t size, std::uint32_t seed) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> piece(1 << 20);
    std::uint32_t state = seed;
    for (std::int64_t left = size; left > 0;) {
        const auto length = static_cast<std::size_t>(std::min<std::int64_t>(left, std::int64_t(piece.size())));
        for (std::size_t i = 0; i < length; ++i) {
            state = state * 1664525u + 1013904223u;
            piece[i] = static_cast<char>(state >> 24);
        }
        out.write(piece.data(), static_cast<std::streamsize>(length));
        left -= static_cast<std::int64_t>(length);
    }
}

Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool sameFiles(const std::string& a, const std::string& b) {
    std::ifstream left(a, std::ios::binary), right(b, std::ios::binary);
    std::vector<char> x(1 << 20), y(1 << 20);
    while (left && right) {
        left.read(x.data(), static_cast<std::streamsize>(x.size()));
        right.read(y.data(), static_cast<std::streamsize>(y.size()));
        if (left.gcount() != right.gcount() || !std::equal(x.begin(), x.begin() + left.gcount(), y.begin()))
            return false;
    }
    return left.eof() && right.eof();
}

std::string currentKeyHash() { return ZeroManager::sharedInstance().currentKeyHash().value_or(""); }

std::int64_t rowCount(const std::string& where) {
    std::int64_t count = 0;
    DBObject::inDatabase(
        [&](Database& db) { count = db.intForQuery("select count(*) from History where " + where).value_or(0); });
    return count;
}

// A clip whose content file (and zip copy when the type says "zip") is here and not yet on the
// service, under the current vault key.
std::string storeLocalClip(const std::string& name, const std::string& type, std::int64_t size, std::int64_t time) {
    const std::string hash = md5String(name);
    DBObject::inDatabase([&](Database& db) {
        db.executeUpdate(
            "insert into History (content, timeStamp, deviceName, file_hash, type, file_id, file_ready, "
            "change_timestamp, local_file_ok, file_size, secert, category, favourite, key_hash) values "
            "(?, ?, 'bench', ?, ?, 999, 0, 0, 1, ?, 0, 'history', 0, ?)",
            {type, time, hash, type, double(size), currentKeyHash()});
    });
    const std::string content = *PathHelper::getBaseFilePath(hash);
    writePatterned(content, size, static_cast<std::uint32_t>(std::hash<std::string>{}(name)));
    if (Utils::hasExternType(type, "zip"))
        clip_zip::writeSingleEntry(*PathHelper::getZipsFilePath(hash), hash, readBytes(content));
    return hash;
}

// Makes this store lack the content files of every clip the service holds; the content files
// are kept under reference/ for the comparison afterwards.
void forgetLocalFiles() {
    std::filesystem::create_directories(home() / "reference");
    for (const auto& record : DBKeeper::getAllHistoryAtCategory(kCategoryHistory, -1)) {
        const std::string hash = record.file_hash().value_or("");
        std::filesystem::rename(*PathHelper::getBaseFilePath(hash), home() / "reference" / hash);
        std::filesystem::remove(*PathHelper::getZipsFilePath(hash));
        if (const auto name = record.encryptFileName()) std::filesystem::remove(*PathHelper::getEncFilePath(*name));
    }
    DBObject::inDatabase([](Database& db) { db.executeUpdate("update History set local_file_ok = 0"); });
}

bool allRestored() {
    for (const auto& record : DBKeeper::getAllHistoryAtCategory(kCategoryHistory, -1)) {
        const std::string hash = record.file_hash().value_or("");
        if (!sameFiles(*PathHelper::getBaseFilePath(hash), (home() / "reference" / hash).string())) return false;
    }
    return true;
}

// One trigger of the loop, run until it has gone idle with nothing left to move.
bool runLoop() {
    sync::FileLoop::sharedInstance().process();
    return pumpUntil(
        [] { return !sync::FileLoop::sharedInstance().isRunning() && !DBKeeper::getFileProcessHistory(); });
}

bool uploadOne() {
    const auto record = DBKeeper::getFileProcessHistory();
    if (!record) return false;
    bool done = false, good = false;
    sync::UploadFileManager::sharedInstance().upload(*record, [&](auto, auto error) {
        done = true;
        good = !error;
    });
    return pumpUntil([&] { return done; }) && good;
}

bool downloadOne() {
    const auto record = DBKeeper::getFileProcessHistory();
    if (!record) return false;
    bool done = false, good = false;
    sync::DownloadFileManager::sharedInstance().downloadHistory(*record, [&](auto, auto error) {
        done = true;
        good = !error;
    });
    return pumpUntil([&] { return done; }) && good;
}

// Times one step of the big file: its rate, and the resident memory it added at its peak; the
// check of its result is not timed.
template <class Step, class Check>
void measureStep(benchmark::State& state, std::int64_t bytes, Step step, Check check) {
    for (auto _ : state) {
        state.PauseTiming();
        resetPeak();
        const double before = statusMb("VmRSS");
        resetMainQueueCost();
        state.ResumeTiming();
        const bool stepped = step();
        state.PauseTiming();
        state.counters["peak_above_start_MB"] = statusMb("VmHWM") - before;
        state.counters["peak_rss_MB"] = statusMb("VmHWM");
        state.counters["main_busy_ms"] = mainQueueCost().busyMs;
        state.counters["main_longest_block_ms"] = mainQueueCost().longestBlockMs;
        const bool good = stepped && check();
        state.ResumeTiming();
        if (!good) state.SkipWithError("the step failed");
    }
    state.SetBytesProcessed(bytes);
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_Encrypt100MB(benchmark::State& state) {
    const std::string hash = storeLocalClip("big encrypted", "file_pdf", kBigFile, 100);
    const std::string encrypted = (home() / "big.enc").string();
    measureStep(
        state, kBigFile,
        [&] { return ZeroManager::sharedInstance().encryptFileFrom(*PathHelper::getBaseFilePath(hash), encrypted); },
        [&] { return std::filesystem::file_size(encrypted) > std::uintmax_t(kBigFile); });
}
BENCHMARK(BM_Encrypt100MB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Decrypt100MB(benchmark::State& state) {
    const std::string hash = storeLocalClip("big decrypted", "file_pdf", kBigFile, 100);
    const std::string encrypted = (home() / "big.enc").string();
    const std::string decrypted = (home() / "big.dec").string();
    ZeroManager::sharedInstance().encryptFileFrom(*PathHelper::getBaseFilePath(hash), encrypted);
    measureStep(
        state, kBigFile, [&] { return ZeroManager::sharedInstance().decryptFileFrom(encrypted, decrypted); },
        [&] { return sameFiles(decrypted, *PathHelper::getBaseFilePath(hash)); });
}
BENCHMARK(BM_Decrypt100MB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The token request and the form posted to the storage host, the file read from disk while it
// is sent (a type without flags: nothing is encrypted first).
void BM_FormUpload100MB(benchmark::State& state) {
    storeLocalClip("big upload", "file_pdf", kBigFile, 100);
    measureStep(state, kBigFile, uploadOne, [] { return rowCount("file_ready = 1") == 1; });
}
BENCHMARK(BM_FormUpload100MB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The signed GET written into tmp/ and renamed into files/.
void BM_Download100MB(benchmark::State& state) {
    storeLocalClip("big download", "file_pdf", kBigFile, 100);
    if (!uploadOne()) return state.SkipWithError("the upload before the download failed");
    forgetLocalFiles();
    measureStep(state, kBigFile, downloadOne, allRestored);
}
BENCHMARK(BM_Download100MB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The zip copy's entry streamed into tmp/, as a download of a "zip" type does.
void BM_Unzip100MB(benchmark::State& state) {
    const std::string hash = storeLocalClip("big zip", "file_pdf+zip", kBigFile, 100);
    const std::string target = *PathHelper::getTmpDir(hash);
    measureStep(
        state, kBigFile, [&] { return clip_zip::extractEntries(*PathHelper::getZipsFilePath(hash), target); },
        [&] { return sameFiles(target, *PathHelper::getBaseFilePath(hash)); });
}
BENCHMARK(BM_Unzip100MB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One image at the size limit through the loop: zipped copy encrypted and posted, then fetched
// back into a store that lacks it, decrypted, unpacked and put in place.
void BM_LoopOfOneImageAtTheLimit(benchmark::State& state) {
    storeLocalClip("image at the limit", "image_data+zip+enc", kLimitFile, 100);
    for (auto _ : state) {
        state.PauseTiming();
        resetPeak();
        const double before = statusMb("VmRSS");
        resetMainQueueCost();
        state.ResumeTiming();
        const auto start = Clock::now();
        const bool uploaded = runLoop() && rowCount("file_ready = 1") == 1;
        const auto uploadEnd = Clock::now();
        const auto upload = mainQueueCost();
        state.PauseTiming();
        forgetLocalFiles();
        resetMainQueueCost();
        state.ResumeTiming();
        const auto downloadStart = Clock::now();
        const bool downloaded = runLoop() && rowCount("local_file_ok = 1") == 1;
        const auto end = Clock::now();
        state.PauseTiming();
        if (!uploaded || !downloaded || !allRestored()) state.SkipWithError("the clip did not travel intact");
        state.counters["upload_ms"] = std::chrono::duration<double, std::milli>(uploadEnd - start).count();
        state.counters["download_ms"] = std::chrono::duration<double, std::milli>(end - downloadStart).count();
        state.counters["up_main_busy_ms"] = upload.busyMs;
        state.counters["up_main_blocks"] = static_cast<double>(upload.blocks);
        state.counters["up_main_longest_block_ms"] = upload.longestBlockMs;
        state.counters["up_main_longest_drain_ms"] = upload.longestDrainMs;
        state.counters["down_main_busy_ms"] = mainQueueCost().busyMs;
        state.counters["down_main_blocks"] = static_cast<double>(mainQueueCost().blocks);
        state.counters["down_main_longest_block_ms"] = mainQueueCost().longestBlockMs;
        state.counters["down_main_longest_drain_ms"] = mainQueueCost().longestDrainMs;
        state.counters["peak_above_start_MB"] = statusMb("VmHWM") - before;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(2 * kLimitFile);
}
BENCHMARK(BM_LoopOfOneImageAtTheLimit)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// What one step of the loop costs to find that nothing is left to move, in a history of `total`
// clips whose files are all on both sides (it reads every row).
double idleSelectionMs(int total) {
    DBObject::inDatabase([&](Database& db) {
        db.executeUpdate("begin");
        for (auto i = rowCount("1"); i < total; ++i) {
            const std::string text = "settled clip " + std::to_string(i);
            db.executeUpdate(
                "insert into History (content, timeStamp, deviceName, file_hash, type, file_id, file_ready, "
                "change_timestamp, local_file_ok, file_size, secert, category, favourite, key_hash) values "
                "(?, ?, 'bench', ?, 'text_txt+enc', 5, 1, 0, 1, 20, 0, 'history', 0, ?)",
                {text, i, md5String(text), currentKeyHash()});
        }
        db.executeUpdate("commit");
    });
    constexpr int kRounds = 20;
    const auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(DBKeeper::getFileProcessHistory());
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kRounds;
}

// 1,000 small images up and back down, one file at a time.
void BM_LoopOfThousandSmallImages(benchmark::State& state) {
    for (int i = 0; i < kSmallImages; ++i)
        storeLocalClip("small image " + std::to_string(i), "image_data+zip+enc", kSmallImage, 1000 + i);
    for (auto _ : state) {
        state.PauseTiming();
        const double before = statusMb("VmRSS");
        resetPeak();
        resetMainQueueCost();
        state.ResumeTiming();
        const auto start = Clock::now();
        const bool uploaded = runLoop() && rowCount("file_ready = 1") == kSmallImages;
        const double uploadS = std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        const auto upload = mainQueueCost();
        const double uploadPeak = statusMb("VmHWM") - before;
        const double tokens = static_cast<double>(requestsTo("GET", "/get_upload_token/"));
        const double posts = bench::controlGet("/_fake/objects")["requests"].value("/_storage/upload", 0);
        forgetLocalFiles();
        const double beforeDownload = statusMb("VmRSS");
        resetPeak();
        resetMainQueueCost();
        state.ResumeTiming();
        const auto downloadStart = Clock::now();
        const bool downloaded = runLoop() && rowCount("local_file_ok = 1") == kSmallImages;
        const double downloadS = std::chrono::duration<double>(Clock::now() - downloadStart).count();
        state.PauseTiming();
        const double downloadPeak = statusMb("VmHWM") - beforeDownload;
        if (!uploaded || !downloaded || !allRestored()) state.SkipWithError("the images did not travel intact");
        const double downloads = static_cast<double>(requestsTo("GET", "/download_file/"));
        state.counters["up_files_per_s"] = kSmallImages / uploadS;
        state.counters["down_files_per_s"] = kSmallImages / downloadS;
        state.counters["up_requests_per_file"] = (tokens + posts) / kSmallImages;
        state.counters["down_requests_per_file"] = downloads / kSmallImages;
        state.counters["up_main_busy_ms"] = upload.busyMs;
        state.counters["up_main_longest_block_ms"] = upload.longestBlockMs;
        state.counters["up_main_longest_drain_ms"] = upload.longestDrainMs;
        state.counters["down_main_busy_ms"] = mainQueueCost().busyMs;
        state.counters["down_main_longest_block_ms"] = mainQueueCost().longestBlockMs;
        state.counters["down_main_longest_drain_ms"] = mainQueueCost().longestDrainMs;
        state.counters["idle_selection_ms_at_10000"] = idleSelectionMs(10000);
        state.counters["up_peak_above_start_MB"] = uploadPeak;
        state.counters["down_peak_above_start_MB"] = downloadPeak;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoopOfThousandSmallImages)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const auto world = bench::setUpSyncBench("sync_file_bench", 10000);
    if (!world) return 1;
    // Room for the 100 MB file; the loop's clip stays at the default limit's size.
    HistoryLimits::install({}, [] { return 2 * kBigFile; });
    sync::FileService::install([] { sync::FileLoop::sharedInstance().process(); });

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::tearDownSyncBench(*world);
    return 0;
}
