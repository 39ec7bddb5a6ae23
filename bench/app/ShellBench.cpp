// The status menu's costs, on Qt's off-screen platform over a clip store in a temporary HOME
// with 30 history clips and 200 favourites (half of them images with thumbnails):
// - the menu model alone (the store's two queries and the items);
// - a whole rebuild of the menu's widgets;
// - the first highlight of a clip after a rebuild, which builds its submenu;
// - the menu model again once the history holds 100,000 clips (the part of a launch, and of every
//   rebuild, that grows with the store).
#include "app/AppWindows.h"
#include "app/MenuModel.h"
#include "app/ui/MenuController.h"
#include "capture/ClipController.h"
#include "capture/PluginTextProcessor.h"
#include "capture/ServiceCalls.h"
#include "capture/SyncCalls.h"
#include "core/Hash.h"
#include "platform/memory/MemoryPasteboard.h"
#include "platform/memory/RecordingUserNotifier.h"
#include "store/db/DBFetcher.h"
#include "store/db/Database.h"
#include "store/files/ClipFileManager.h"
#include "store/files/ImageThumbnail.h"
#include "store/history/HistoryModel.h"
#include "tests/support/RecordingKeySender.h"
#include "tests/support/StoreTestEnvironment.h"
#include "widgets/ClipMenu.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>

#include <benchmark/benchmark.h>

namespace tessaly {
namespace {

// The seed sets the colour, so different clips get different images: seed 2 gives red 74 and green
// 182, seed 10 gives 370 % 255 = 115 and 910 % 255 = 145.
Bytes pngOf(int seed) {
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(qRgb(seed * 37 % 255, seed * 91 % 255, 120));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Bytes(bytes.begin(), bytes.end());
}

// The hash comes from the text, which contains the category, so history clip 3 and favourite clip
// 3 stay distinct. A higher n means an older clip: n = 0 gets timestamp 100000, n = 199 gets
// 99801.
void addClip(int n, const char* category, bool image) {
    HistoryModel record;
    const std::string text = std::string(category) + " clip number " + std::to_string(n) + " with some words";
    record.set_file_hash(md5String(text));
    record.set_timestamp(100000 - n);
    record.set_category(std::string(category));
    if (image) {
        record.set_type("image_data+zip+enc");
        record.set_content(imageBase64StringFromData(pngOf(n)).value_or(""));
    } else {
        record.set_type("text_txt+enc");
        record.set_content(text);
        // Saved under the same hash as the record, which ties the content file to its row.
        ClipFileManager::sharedInstance().saveString(text, md5String(text));
    }
    if (std::string(category) == kCategoryFavourite) record.set_favourite(5);
    record.save();
}

// The order of construction matters: the platform variable is set before QApplication reads it,
// the test platform is installed before the store is first opened, and the clips are saved before
// the controllers are made.
struct Shell {
    Shell() {
        // Static because QApplication keeps referring to argc and argv for as long as it lives.
        static int argc = 1;
        static char name[] = "tessaly-shell-bench";
        static char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        application = new QApplication(argc, argv);
        home = test::installTestPlatform();
        DBFetcher::sharedInstance();
        for (int i = 0; i < 30; ++i) addClip(i, kCategoryHistory, false);
        for (int i = 0; i < 200; ++i) addClip(i, kCategoryFavourite, i % 2 == 0);
        clips = std::make_unique<ClipController>(pasteboard, keys);
        clips->start();
        menu = std::make_unique<MenuController>(MenuActions::Collaborators{
            *clips, ServiceCalls::shared(), SyncCalls::shared(), PluginTextProcessor::shared(), AppWindows::shared(),
            notifier, nullptr, nullptr, nullptr, nullptr, nullptr});
    }
    QApplication* application = nullptr;
    std::filesystem::path home;
    platform::MemoryPasteboard pasteboard;
    platform::RecordingKeySender keys;
    platform::RecordingUserNotifier notifier;
    std::unique_ptr<ClipController> clips;
    std::unique_ptr<MenuController> menu;
};

// Built on the first call and shared by the benchmarks, so the 230 clips are added once. It is not
// deleted, so no Qt objects are torn down at exit.
Shell& shell() {
    static auto* instance = new Shell;
    return *instance;
}

void BM_MenuModel(benchmark::State& state) {
    shell();
    // Taken outside the loop, so the time covers buildMenu alone.
    const auto context = MenuModel::currentContext();
    for (auto _ : state) benchmark::DoNotOptimize(MenuModel::buildMenu(context));
}
BENCHMARK(BM_MenuModel)->Unit(benchmark::kMillisecond);

void BM_RebuildMenuWidgets(benchmark::State& state) {
    auto& s = shell();
    for (auto _ : state) s.menu->buildMenu();
    // Counts the top-level entries of both menus after the last rebuild, to relate the time to the
    // size of the menus.
    state.counters["items"] =
        static_cast<double>(s.menu->mainMenu()->actions().size() + s.menu->favMenu()->actions().size());
}
BENCHMARK(BM_RebuildMenuWidgets)->Unit(benchmark::kMillisecond);

void BM_FirstHighlightBuildsTheSubmenu(benchmark::State& state) {
    auto& s = shell();
    for (auto _ : state) {
        // The rebuild is left out of the time but needed in each iteration: a submenu is built at
        // the first highlight, so a second highlight of the same entry would measure no building.
        state.PauseTiming();
        s.menu->buildMenu();
        // The entry at index 1 has to be a clip with a submenu, because its menu() is dereferenced
        // below.
        QAction* clip = s.menu->mainMenu()->actions().at(1);
        state.ResumeTiming();
        s.menu->mainMenu()->setActiveAction(clip);
        benchmark::DoNotOptimize(clip->menu()->actions().size());
    }
}
BENCHMARK(BM_FirstHighlightBuildsTheSubmenu)->Unit(benchmark::kMicrosecond);

// Runs last: it grows the store for good.
void BM_MenuModelOverAHundredThousandClips(benchmark::State& state) {
    shell();
    // Static because Google Benchmark may call this function several times while it settles the
    // number of iterations; otherwise each call would add another 100,000 rows.
    static const bool filled = [] {
        return DBFetcher::sharedInstance().inDatabase([](Database& db) {
            // One transaction around all inserts avoids a commit per row.
            db.executeUpdate("begin");
            for (int n = 0; n < 100000; ++n) {
                const std::string text = "bulk clip " + std::to_string(n);
                // Inserts rows directly, without HistoryModel or content files, since the menu
                // model is what gets measured here.
                db.executeUpdate(
                    "insert into History (content, timeStamp, deviceName, file_hash, type, category, "
                    "favourite, secert) values (?, ?, 'bench', ?, 'text_txt+enc', 'history', 0, 0)",
                    {text, static_cast<std::int64_t>(n), md5String(text)});
            }
            db.executeUpdate("commit");
        });
    }();
    // After SkipWithError the loop below runs no iterations, and the benchmark is reported as
    // failed.
    if (!filled) state.SkipWithError("the clips were not added");
    const auto context = MenuModel::currentContext();
    for (auto _ : state) benchmark::DoNotOptimize(MenuModel::buildMenu(context));
}
// Benchmarks run in the order they are registered, so new ones belong above this line; below it
// they would meet 30 + 100,000 history clips.
BENCHMARK(BM_MenuModelOverAHundredThousandClips)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaly

BENCHMARK_MAIN();
