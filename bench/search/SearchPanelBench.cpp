// The search panel's costs on Qt's off-screen platform over a clip store in a temporary HOME
// holding 100,000 indexed text clips (some Chinese):
// - a show: the count and the rows in view fetched and painted;
// - a debounced search text reaching the grid, for a word, pinyin, initials and a Chinese phrase
//   (count, row queries and the paint; the 0.1 s debounce itself comes on top);
// - Down in the select state; a drag to the last row and back;
// - resident memory with the panel shown, and after scrolling to the end (counters, in KiB);
// - a thumbnail decoded at a cell's size, and resident memory once the thumbnail cache is full.
#include "capture/ClipController.h"
#include "core/Hash.h"
#include "platform/QtMainQueue.h"
#include "platform/memory/MemoryPasteboard.h"
#include "search/SearchDataManager.h"
#include "search/SearchThumbnailCache.h"
#include "search/ui/SearchCollectionView.h"
#include "search/ui/SearchViewController.h"
#include "store/db/DBFetcher.h"
#include "store/db/DBObject.h"
#include "store/db/Database.h"
#include "store/index/searchWrapper.h"
#include "tests/support/RecordingKeySender.h"
#include "tests/support/StoreTestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <fstream>
#include <memory>

namespace tessaly::search {
namespace {

constexpr int kClips = 100000;

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::string textOf(int n) {
    static const char* phrases[] = {"中国银行的账单", "今天天气很好", "会议纪要明天上午", "meeting notes for monday",
                                    "code review comments"};
    return std::string(phrases[n % 5]) + " " + std::to_string(n);
}

// A temporary HOME, before anything opens the store (the clipboard monitor does at once).
struct TemporaryPlatform {
    TemporaryPlatform() { test::installTestPlatform(); }
};

struct Panel : TemporaryPlatform {
    Panel() {
        DBFetcher::sharedInstance();
        DBObject::inDatabase([](Database& db) {
            db.executeUpdate("begin");
            for (int i = 0; i < kClips; ++i) {
                const auto text = textOf(i);
                db.executeUpdate(
                    "insert into History (content, timeStamp, deviceName, file_hash, type, file_id, file_ready, "
                    "local_file_ok, file_size, secert, category, favourite) values (?, ?, 'b', ?, 'text_txt', 999, "
                    "0, 1, 1, 0, 'history', 0)",
                    {text, static_cast<std::int64_t>(i), md5String(text)});
            }
            db.executeUpdate("commit");
        });
        for (int i = 0; i < kClips; ++i) searchWrapper::insert(textOf(i), md5String(textOf(i)));
        clips.stopClipObserver();
        view = std::make_unique<SearchViewController>(state, SearchSource::store(), clips);
        view->resize(960, 600);
        view->show();
        QCoreApplication::processEvents();
    }
    platform::QtMainQueue mainQueue;
    SearchDataManager state{mainQueue};
    platform::MemoryPasteboard pasteboard;
    platform::RecordingKeySender keys;
    ClipController clips{pasteboard, keys};
    std::unique_ptr<SearchViewController> view;
};

Panel& panel() {
    static auto* instance = new Panel;
    return *instance;
}

void BM_ShowReload(benchmark::State& state) {
    auto& p = panel();
    for (auto _ : state) {
        p.view->reloadResults();
        QCoreApplication::processEvents();
        p.view->repaint();
    }
    state.counters["resident_KiB"] = static_cast<double>(residentKiB());
}
BENCHMARK(BM_ShowReload)->Unit(benchmark::kMillisecond);

void BM_SearchText(benchmark::State& state, const char* text) {
    auto& p = panel();
    for (auto _ : state) {
        p.view->searchTextChanged(QString::fromUtf8(text));
        p.view->repaint();
        state.PauseTiming();
        p.view->searchTextChanged(QString());
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK_CAPTURE(BM_SearchText, word, "meeting")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchText, pinyin, "tianqi")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchText, initials, "zgyh")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchText, chinese_phrase, "会议纪要")->Unit(benchmark::kMillisecond);

void BM_DownInSelect(benchmark::State& state) {
    auto& p = panel();
    p.view->reloadResults();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        p.view->keyman().handleKey({key::kDown, 0});
        p.view->repaint();
    }
}
BENCHMARK(BM_DownInSelect)->Unit(benchmark::kMicrosecond);

void BM_DragToLastRowAndBack(benchmark::State& state) {
    auto& p = panel();
    auto* bar = p.view->collectionView()->verticalScrollBar();
    const long before = residentKiB();
    for (auto _ : state) {
        bar->setValue(bar->maximum());
        p.view->repaint();
        bar->setValue(0);
        p.view->repaint();
    }
    state.counters["resident_before_KiB"] = static_cast<double>(before);
    state.counters["resident_after_KiB"] = static_cast<double>(residentKiB());
    state.counters["row_cells"] = static_cast<double>(p.view->collectionView()->cellCount());
}
BENCHMARK(BM_DragToLastRowAndBack)->Unit(benchmark::kMillisecond);

// A 1600 x 1200 picture with some detail, as a PNG in the temporary HOME.
const std::string& picture() {
    static const std::string path = [] {
        QImage image(1600, 1200, QImage::Format_RGB32);
        QPainter painter(&image);
        for (int y = 0; y < 1200; y += 40) {
            for (int x = 0; x < 1600; x += 40) painter.fillRect(x, y, 40, 40, QColor::fromHsv((x + y) % 360, 160, 220));
        }
        painter.end();
        const QString file = QDir::homePath() + "/picture.png";
        image.save(file, "PNG");
        return file.toStdString();
    }();
    return path;
}

void BM_ThumbnailDecode(benchmark::State& state) {
    panel();
    const auto& path = picture();
    for (auto _ : state) benchmark::DoNotOptimize(SearchThumbnailCache::decode(path, QSize(178, 102)));
}
BENCHMARK(BM_ThumbnailDecode)->Unit(benchmark::kMillisecond);

void BM_ThumbnailCacheFull(benchmark::State& state) {
    auto& p = panel();
    const auto& path = picture();
    const long before = residentKiB();
    SearchThumbnailCache cache(p.mainQueue);
    for (auto _ : state) {
        // Twice the budget in cell-sized thumbnails (each size is a thumbnail of its own).
        int delivered = 0;
        constexpr int kLoads = 360;
        for (int i = 0; i < kLoads; ++i) cache.load(path, QSize(178 + i, 134), [&](const QImage&) { ++delivered; });
        while (delivered < kLoads) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    state.counters["cache_KiB"] = static_cast<double>(cache.totalCost() / 1024);
    state.counters["resident_before_KiB"] = static_cast<double>(before);
    state.counters["resident_full_KiB"] = static_cast<double>(residentKiB());
}
BENCHMARK(BM_ThumbnailCacheFull)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tessaly::search

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
