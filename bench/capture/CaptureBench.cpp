// The clipboard monitor's costs on a real X display (run under scripts/with-test-services.sh):
// - idle: CPU time of the whole process per hour of polling with no change, from a shorter run;
// - copy to searchable: xclip copies a 1 KB text or a 4K screenshot, until the clip is stored
//   with its content file (and, for the text, found by the full-text search);
// - how long the GUI thread is blocked meanwhile (the longest gap of a 2 ms timer there);
// - a copy at a history size: with TESSALY_BENCH_CLIPS=n the monitor runs on a copy of the
//   cached history of n clips (bench/store/BenchCorpus.h), and the GUI thread answers DATA_CHANGED
//   as the status menu and the search panel do; the time to stored and findable, the process's
//   CPU time per capture and the GUI thread's longest stall.
#include "BenchCorpus.h"
#include "bench/support/ProcessMemory.h"
#include "capture/CapturedImage.h"
#include "capture/ClipController.h"
#include "core/FreedMemory.h"
#include "core/Hash.h"
#include "core/Notifications.h"
#include "platform/NotificationCenter.h"
#include "platform/QtMainQueue.h"
#include "platform/desktop/KeySender.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/desktop/UserNotifier.h"
#include "platform/memory/MemoryPasteboard.h"
#include "platform/memory/RecordingUserNotifier.h"
#include "store/db/DBFetcher.h"
#include "store/history/DBKeeper.h"
#include "store/history/HistoryModel.h"
#include "store/index/IndexManager.h"
#include "store/index/searchWrapper.h"
#include "store/settings/ClipUserDefaults.h"
#include "tests/support/RecordingKeySender.h"
#include "tests/support/StoreTestEnvironment.h"
#include "tests/support/X11TestSession.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using platform::testing::runProgram;

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::size_t historyClips() {
    const char* value = std::getenv("TESSALY_BENCH_CLIPS");
    return value ? std::strtoull(value, nullptr, 10) : 0;
}

const fs::path& benchHome() {
    static const fs::path home = historyClips() > 0
                                     ? bench::useCopyOfDataFolder(bench::Corpus::Realistic, historyClips())
                                     : test::installTestPlatform();
    return home;
}

// The application, a clip store in a temporary HOME and the monitor on the system clipboard at
// the default interval; made on first use.
struct Desktop {
    Desktop() : home(benchHome()) {
        static int argc = 1;
        static char name[] = "tessaly-capture-bench";
        static char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "xcb");
        returnBigBlocksWhenFreed();                     // as start-up does
        application = new QGuiApplication(argc, argv);  // lives until the process ends
        platform::MainQueue::install(std::make_unique<platform::QtMainQueue>());
        DBFetcher::sharedInstance();
        platform::Pasteboard::install(platform::makeSystemPasteboard());
        controller = std::make_unique<ClipController>(platform::Pasteboard::general(), keys);
        controller->start();
    }
    ~Desktop() {
        controller.reset();
        IndexManager::sharedInstance().waitUntilIdle();
    }

    fs::path home;
    QGuiApplication* application = nullptr;
    platform::RecordingKeySender keys;
    std::unique_ptr<ClipController> controller;
};

Desktop* desktop(benchmark::State& state) {
    if (!platform::testing::hasDisplay()) {
        state.SkipWithError("no X display: run under scripts/with-test-services.sh");
        return nullptr;
    }
    static Desktop instance;
    return &instance;
}

// Turns the GUI thread's own event loop (no sleeping between passes) until the condition, checked
// every 5 ms, holds or the time is up.
bool waitOnGuiLoop(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    if (condition()) return true;
    QEventLoop loop;
    QTimer check;
    bool met = false;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (condition()) {
            met = true;
            loop.quit();
        }
    });
    check.start(5);
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    loop.exec();
    return met;
}

// Another program takes the clipboard with the file's bytes under the type; returns at once.
void xclipOwns(const fs::path& file, const QString& type) {
    QProcess::startDetached("xclip",
                            {"-selection", "clipboard", "-t", type, "-i", QString::fromStdString(file.string())});
}

// The longest time the GUI thread did not get to a 2 ms timer while `work` was pumping.
class GuiStallMeter {
public:
    GuiStallMeter() {
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] { longest_ = std::max(longest_, clock_.restart()); });
        clock_.start();
        timer_.start();
    }
    qint64 longestMs() const { return longest_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

QByteArray screenshotPng() {
    QImage image(3840, 2160, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient background(0, 0, 3840, 2160);
    background.setColorAt(0, QColor(30, 60, 110));
    background.setColorAt(1, QColor(200, 120, 60));
    painter.fillRect(image.rect(), background);
    std::mt19937 random(7);
    for (int window = 0; window < 12; ++window) {
        const QRect frame(static_cast<int>(random() % 3000), static_cast<int>(random() % 1600), 800, 500);
        painter.fillRect(frame, QColor(240, 240, 240));
        painter.fillRect(frame.adjusted(0, 0, 0, -470), QColor(60, 60, 60));
        for (int line = 0; line < 40; ++line) {
            painter.drawText(frame.x() + 10, frame.y() + 50 + line * 11,
                             QString("line %1 of some window text %2").arg(line).arg(random() % 100000));
        }
    }
    // A photo in one window: noise, which PNG cannot shrink.
    for (int y = 400; y < 1300; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 1200; x < 2600; ++x) line[x] = qRgb(random() & 255, random() & 255, random() & 255);
    }
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// One poll that finds the count unchanged, on the in-memory clipboard.
void BM_IdlePollWithoutChange(benchmark::State& state) {
    benchHome();
    platform::MemoryPasteboard pasteboard;
    platform::RecordingKeySender keys;
    platform::VirtualTimerClock clock;
    pasteboard.offer({{"application/x-nothing-to-capture", Bytes{'x'}}});
    ClipController controller(pasteboard, keys, clock);
    controller.start();
    for (auto _ : state) controller.seekClipboard();
    // CPU time per poll times the polls of an hour at the default interval, in seconds.
    state.counters["cpu_per_hour_at_0.6s"] =
        benchmark::Counter(0.6 / 3600.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The whole process (event loop, clipboard snapshot, timer thread) with nothing being copied.
void BM_IdleMonitorProcess(benchmark::State& state) {
    Desktop* d = desktop(state);
    if (!d) return;
    const auto seconds = std::chrono::seconds(state.range(0));
    for (auto _ : state) {
        waitOnGuiLoop([] { return false; }, std::chrono::milliseconds(500));  // settle
        const double cpuBefore = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QEventLoop idle;
        QTimer::singleShot(seconds, &idle, &QEventLoop::quit);
        idle.exec();
        const double cpu = processCpuSeconds() - cpuBefore;
        state.SetIterationTime(static_cast<double>(wall.elapsed()) / 1000.0);
        state.counters["cpu_s_per_hour"] = cpu * 3600.0 / (static_cast<double>(wall.elapsed()) / 1000.0);
    }
}

// Per round: `prepare` (not timed), then from the start of the copy until `arrived`.
void measureCopy(benchmark::State& state, Desktop& d, const std::function<void()>& prepare,
                 const std::function<QByteArray(int)>& copy, const std::function<bool(const QByteArray&)>& arrived) {
    qint64 worstStall = 0;
    int round = 0;
    std::mt19937 random(11);
    const auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(d.controller->pollingInterval());
    for (auto _ : state) {
        prepare();
        // A copy comes at any moment between two polls, not just after one.
        const auto phase = std::chrono::milliseconds(random() % static_cast<unsigned>(interval.count() + 1));
        waitOnGuiLoop([] { return false; }, phase);
        GuiStallMeter stalls;
        QElapsedTimer clock;
        clock.start();
        const QByteArray key = copy(round++);
        if (!waitOnGuiLoop([&] { return arrived(key); }, std::chrono::seconds(20))) {
            state.SkipWithError("the copy never became a searchable clip");
            return;
        }
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        worstStall = std::max(worstStall, stalls.longestMs());
    }
    state.counters["gui_thread_longest_stall_ms"] = static_cast<double>(worstStall);
    state.counters["poll_interval_s"] = std::chrono::duration<double>(d.controller->pollingInterval()).count();
}

bool storedWithFile(const std::string& hash) {
    HistoryModel record;
    record.set_file_hash(hash);
    if (!record.isExist()) return false;
    record.fetch();
    return record.local_file_ok() == 1;
}

// The monitor at the polling interval of the argument (milliseconds).
void usePollingInterval(Desktop& d, std::int64_t milliseconds) {
    ClipUserDefaults::setDouble("CLIP_MONITOR_SPEED", static_cast<double>(milliseconds) / 1000.0);
    d.controller->startClipObserver();
}

void BM_CopyToSearchableText1K(benchmark::State& state) {
    Desktop* d = desktop(state);
    if (!d) return;
    usePollingInterval(*d, state.range(0));
    const fs::path file = d->home / "text.txt";
    measureCopy(
        state, *d, [] {},
        [&](int round) {
            QByteArray text = "benchmarkword" + QByteArray::number(round) + QByteArray::number(state.range(0)) + " ";
            while (text.size() < 1024) text += "some ordinary words of a copied paragraph ";
            text.truncate(1024);
            std::ofstream(file, std::ios::binary).write(text.constData(), text.size());
            xclipOwns(file, "text/plain");
            return text;
        },
        [](const QByteArray& text) {
            const std::string word = text.left(text.indexOf(' ')).toStdString();
            return storedWithFile(md5String(text.toStdString())) &&
                   !searchWrapper::searchHistories(word, 0, false).empty();
        });
}

void BM_CopyToStoredScreenshot4K(benchmark::State& state) {
    Desktop* d = desktop(state);
    if (!d) return;
    usePollingInterval(*d, state.range(0));
    static const QByteArray png = screenshotPng();
    const fs::path file = d->home / "screenshot.png";
    std::ofstream(file, std::ios::binary).write(png.constData(), png.size());
    state.counters["png_mb"] = static_cast<double>(png.size()) / 1e6;
    measureCopy(
        state, *d,
        [&] {
            // Another copy in between and no stored screenshot, so that every round captures it anew.
            runProgram("xclip", {"-selection", "clipboard", "-i"}, "between the screenshots");
            waitOnGuiLoop([&] { return d->controller->currentClipHash() == md5String("between the screenshots"); },
                          std::chrono::seconds(5));
            DBObject::inDatabase(
                [](Database& db) { db.executeUpdate("delete from History where type like 'image%'"); });
        },
        [&](int) {
            xclipOwns(file, "image/png");
            return QByteArray();
        },
        [&](const QByteArray&) {
            const auto hash = d->controller->currentClipHash();
            return hash && *hash != md5String("between the screenshots") && storedWithFile(*hash);
        });
}

// The capture thread's share of a screenshot: decoding, TIFF encoding, hashing, thumbnail,
// content and zip files, row; on the in-memory clipboard.
void BM_CaptureScreenshot4KOnTheMonitorThread(benchmark::State& state) {
    if (!desktop(state)) return;  // the application draws the screenshot
    static const QByteArray png = screenshotPng();
    platform::MemoryPasteboard pasteboard;
    platform::RecordingKeySender keys;
    platform::VirtualTimerClock clock;
    ClipController controller(pasteboard, keys, clock);
    controller.start();
    for (auto _ : state) {
        state.PauseTiming();
        pasteboard.offer({{"text/plain", Bytes{'a'}}});
        controller.seekClipboard();
        DBObject::inDatabase([](Database& db) { db.executeUpdate("delete from History where type like 'image%'"); });
        fs::remove_all(fs::path(benchHome()) / "Library" / "Tessaly" / "files");
        fs::remove_all(fs::path(benchHome()) / "Library" / "Tessaly" / "zips");
        pasteboard.offer({{"image/png", Bytes(png.begin(), png.end())}});
        state.ResumeTiming();
        controller.seekClipboard();
    }
}

// Its part that is the TIFF encoding (decoding the PNG included).
void BM_TiffOfScreenshot4K(benchmark::State& state) {
    if (!desktop(state)) return;
    static const QByteArray png = screenshotPng();
    const platform::PasteboardImage image{"image/png", Bytes(png.begin(), png.end())};
    std::size_t bytes = 0;
    for (auto _ : state) bytes = capturedImageTiff(image)->size();
    state.counters["tiff_mb"] = static_cast<double>(bytes) / 1e6;
}

using bench::resetPeak;
using bench::statusMb;

// ~15 MB of text as people copy it (a log, an article): English and Chinese words, numbers.
std::string bigText(std::size_t bytes) {
    const char* words[] = {
        "meeting", "report", "server",     "error", "北京",    "会议", "项目", "进度",
        "the",     "and",    "2026-12-01", "INFO",  "request", "用户", "反馈", "https://example.com/a/b"};
    std::mt19937 random(5);
    std::string text;
    text.reserve(bytes + 64);
    while (text.size() < bytes) {
        text += words[random() % std::size(words)];
        text += (random() % 12 == 0) ? "\n" : " ";
    }
    text.resize(bytes);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
    return text;
}

QByteArray squareImagePng(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient background(0, 0, side, side);
    background.setColorAt(0, QColor(30, 60, 110));
    background.setColorAt(1, QColor(200, 120, 60));
    painter.fillRect(image.rect(), background);
    std::mt19937 random(9);
    for (int y = side / 4; y < side / 2; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = side / 4; x < side / 2; ++x) line[x] = qRgb(random() & 255, random() & 255, random() & 255);
    }
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Peak and lasting resident memory above idle for one big copy, then one small copy after it.
void measureBigCopy(benchmark::State& state, Desktop& d, const fs::path& file, const QString& type, double copyMb) {
    for (auto _ : state) {
        runProgram("xclip", {"-selection", "clipboard", "-i"}, "small copy before");
        waitOnGuiLoop([&] { return d.controller->currentClipHash() == md5String("small copy before"); },
                      std::chrono::seconds(5));
        IndexManager::sharedInstance().waitUntilIdle(std::chrono::seconds(30));
        waitOnGuiLoop([] { return false; }, std::chrono::milliseconds(300));
        const double idle = statusMb("VmRSS");
        const double idleAnon = statusMb("RssAnon");
        resetPeak();
        QElapsedTimer clock;
        clock.start();
        xclipOwns(file, type);
        const bool stored = waitOnGuiLoop(
            [&] {
                const auto hash = d.controller->currentClipHash();
                return hash && *hash != md5String("small copy before") && storedWithFile(*hash);
            },
            std::chrono::seconds(60));
        IndexManager::sharedInstance().waitUntilIdle(std::chrono::seconds(60));
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        if (!stored) {
            state.SkipWithError("the big copy was not stored");
            return;
        }
        const double peak = statusMb("VmHWM");
        const double afterBig = statusMb("VmRSS");
        runProgram("xclip", {"-selection", "clipboard", "-i"}, "small copy after");
        waitOnGuiLoop([&] { return d.controller->currentClipHash() == md5String("small copy after"); },
                      std::chrono::seconds(5));
        IndexManager::sharedInstance().waitUntilIdle(std::chrono::seconds(30));
        waitOnGuiLoop([] { return false; }, std::chrono::milliseconds(300));
        const double afterSmall = statusMb("VmRSS");
        state.counters["after_small_anon_above_idle_MB"] = statusMb("RssAnon") - idleAnon;
        const struct mallinfo2 heap = mallinfo2();
        state.counters["heap_in_use_MB"] = static_cast<double>(heap.uordblks) / 1e6;
        state.counters["heap_free_MB"] = static_cast<double>(heap.fordblks) / 1e6;
        state.counters["heap_mmapped_MB"] = static_cast<double>(heap.hblkhd) / 1e6;
        state.counters["copy_MB"] = copyMb;
        state.counters["idle_MB"] = idle;
        state.counters["peak_above_idle_MB"] = peak - idle;
        state.counters["peak/copy"] = (peak - idle) / copyMb;
        state.counters["after_big_above_idle_MB"] = afterBig - idle;
        state.counters["after_small_above_idle_MB"] = afterSmall - idle;
        DBObject::inDatabase([](Database& db) { db.executeUpdate("delete from History"); });
    }
}

void BM_MemoryOfText15MB(benchmark::State& state) {
    Desktop* d = desktop(state);
    if (!d) return;
    const std::string text = bigText(15'000'000);
    const fs::path file = d->home / "big.txt";
    std::ofstream(file, std::ios::binary) << text;
    measureBigCopy(state, *d, file, "text/plain", static_cast<double>(text.size()) / 1e6);
}

// A text over the file limit is refused with one notice: what the refusal costs above idle.
void BM_MemoryOfRefusedText300MB(benchmark::State& state) {
    Desktop* d = desktop(state);
    if (!d) return;
    auto notifier = std::make_unique<platform::RecordingUserNotifier>();
    auto* told = notifier.get();
    platform::UserNotifier::install(std::move(notifier));
    const fs::path file = d->home / "huge.txt";
    {
        const std::string block = bigText(10'000'000);
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < 30; ++i) out << block;
    }
    const double copyMb = static_cast<double>(fs::file_size(file)) / 1e6;
    for (auto _ : state) {
        runProgram("xclip", {"-selection", "clipboard", "-i"}, "small copy before");
        waitOnGuiLoop([&] { return d->controller->currentClipHash() == md5String("small copy before"); },
                      std::chrono::seconds(5));
        IndexManager::sharedInstance().waitUntilIdle(std::chrono::seconds(30));
        waitOnGuiLoop([] { return false; }, std::chrono::milliseconds(300));
        const double idle = statusMb("VmRSS");
        resetPeak();
        QElapsedTimer clock;
        clock.start();
        xclipOwns(file, "text/plain");
        const bool refused = waitOnGuiLoop([&] { return !told->notices().empty(); }, std::chrono::seconds(120));
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        if (!refused) {
            state.SkipWithError("the big text was not refused");
            return;
        }
        const double peak = statusMb("VmHWM");
        runProgram("xclip", {"-selection", "clipboard", "-i"}, "small copy after");
        waitOnGuiLoop([&] { return d->controller->currentClipHash() == md5String("small copy after"); },
                      std::chrono::seconds(5));
        waitOnGuiLoop([] { return false; }, std::chrono::milliseconds(300));
        state.counters["copy_MB"] = copyMb;
        state.counters["peak_above_idle_MB"] = peak - idle;
        state.counters["peak/copy"] = (peak - idle) / copyMb;
        state.counters["after_small_above_idle_MB"] = statusMb("VmRSS") - idle;
    }
    fs::remove(file);
}

void BM_MemoryOfImage4000(benchmark::State& state) {
    Desktop* d = desktop(state);
    if (!d) return;
    const QByteArray png = squareImagePng(4000);
    const fs::path file = d->home / "square.png";
    std::ofstream(file, std::ios::binary).write(png.constData(), png.size());
    // The copy's size is that of its pixels, which the capture decodes and writes as TIFF.
    measureBigCopy(state, *d, file, "image/png", 4000.0 * 4000.0 * 4.0 / 1e6);
    state.counters["png_MB"] = static_cast<double>(png.size()) / 1e6;
}

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// 1 KB texts copied with xclip at the default interval, on the history of TESSALY_BENCH_CLIPS
// clips: until the clip is stored and nothing waits for the full-text index (checked cheaply on
// the GUI thread; that the text is found is checked afterwards, untimed).
void BM_CopyAtHistorySize(benchmark::State& state) {
    Desktop* d = desktop(state);
    if (!d) return;
    usePollingInterval(*d, 600);
    const auto observer = platform::NotificationCenter::defaultCenter().addObserver(
        kDataChangedNotification, [](const platform::Notification&) {
            // The status menu's lists and the search panel's count and first row.
            benchmark::DoNotOptimize(DBKeeper::getAllHistory());
            benchmark::DoNotOptimize(DBKeeper::getAllHistoryAtCategory(kCategoryFavourite, 200));
            benchmark::DoNotOptimize(DBKeeper::listHistoryCount(false));
            benchmark::DoNotOptimize(DBKeeper::getHistoriesWithLine(0, false));
        });
    const fs::path file = d->home / "sized.txt";
    std::vector<double> cpuMs;
    qint64 worstStall = 0;
    int round = 0;
    for (auto _ : state) {
        QByteArray text = "sizedword" + QByteArray::number(round++) + "x" + QByteArray::number(std::rand()) + " ";
        while (text.size() < 1024) text += "some ordinary words of a copied paragraph ";
        text.truncate(1024);
        std::ofstream(file, std::ios::binary).write(text.constData(), text.size());
        const std::string hash = md5String(text.toStdString());
        waitOnGuiLoop([] { return false; }, std::chrono::milliseconds(300));  // settle
        double checks = 0;
        GuiStallMeter stalls;
        const double cpuBefore = processCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        xclipOwns(file, "text/plain");
        const bool arrived = waitOnGuiLoop(
            [&] {
                const double start = threadCpuSeconds();
                const bool done =
                    d->controller->currentClipHash() == hash && !IndexManager::sharedInstance().lastIndex();
                checks += threadCpuSeconds() - start;
                return done;
            },
            std::chrono::seconds(20));
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        waitOnGuiLoop([] { return false; }, std::chrono::milliseconds(100));  // the menu's answer to the change
        cpuMs.push_back((processCpuSeconds() - cpuBefore - checks) * 1000.0);
        worstStall = std::max(worstStall, stalls.longestMs());
        const std::string word = text.left(text.indexOf(' ')).toStdString();
        if (!arrived || searchWrapper::searchHistories(word, 0, false).empty()) {
            state.SkipWithError("the copy never became a searchable clip");
            break;
        }
    }
    platform::NotificationCenter::defaultCenter().removeObserver(observer);
    std::sort(cpuMs.begin(), cpuMs.end());
    if (!cpuMs.empty()) state.counters["cpu_ms_per_capture_median"] = cpuMs[cpuMs.size() / 2];
    state.counters["gui_thread_longest_stall_ms"] = static_cast<double>(worstStall);
    state.counters["history_clips"] = static_cast<double>(historyClips());
}

BENCHMARK(BM_IdlePollWithoutChange);
BENCHMARK(BM_TiffOfScreenshot4K)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureScreenshot4KOnTheMonitorThread)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleMonitorProcess)->Arg(30)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
// At the default polling interval, and at the shortest (to see the work beside the waiting).
BENCHMARK(BM_CopyToSearchableText1K)
    ->Arg(600)
    ->Arg(100)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyAtHistorySize)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryOfText15MB)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_MemoryOfRefusedText300MB)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_MemoryOfImage4000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_CopyToStoredScreenshot4K)
    ->Arg(600)
    ->Arg(100)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaly
BENCHMARK_MAIN();
