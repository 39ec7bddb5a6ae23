// The settings window's costs, on Qt's off-screen platform over a clip store in a temporary HOME:
// - the window's first open (made, its General panel built, shown);
// - a panel switch (the old panel goes, a fresh one is built);
// - the local clear over 10,000 and 100,000 non-favourite clips (rows only): its time, and the
//   longest time it holds the GUI thread (longest_main_block_ms).
#include "app/hotkeys/ShortcutManager.h"
#include "app/settings/GeneralSettings.h"
#include "app/settings/ui/SettingWindowController.h"
#include "capture/privacy/AdvancePrivacyManager.h"
#include "core/Hash.h"
#include "platform/LoginItems.h"
#include "platform/Queues.h"
#include "platform/memory/MemorySettingsStore.h"
#include "platform/memory/RecordingHotKeyRegistry.h"
#include "store/db/DBFetcher.h"
#include "store/db/Database.h"
#include "tests/support/StoreTestEnvironment.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace tessaly {
namespace {

struct Settings {
    Settings() {
        static int argc = 1;
        static char name[] = "tessaly-settings-bench";
        static char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        application = new QApplication(argc, argv);
        home = test::installTestPlatform();
        DBFetcher::sharedInstance();
        shortcuts.emplace(hotKeySettings, registry, queue, ShortcutManager::Actions{});
        shortcuts->start();
        loginItems.emplace(home / "autostart");
    }
    SettingsContext context() {
        return SettingsContext{*shortcuts, *loginItems, "/usr/bin/tessaly", privacy, [] { return false; },
                               [] {},      [] {},       [](int) {}};
    }
    QApplication* application = nullptr;
    std::filesystem::path home;
    platform::ManualMainQueue queue;
    platform::MemorySettingsStore hotKeySettings;
    platform::RecordingHotKeyRegistry registry;
    std::optional<ShortcutManager> shortcuts;
    std::optional<platform::LoginItems> loginItems;
    AdvancePrivacyManager privacy;
};

Settings& settings() {
    // Never deleted, so no QApplication is torn down during static destruction at exit. The
    // function static also keeps it to one, as Qt allows a single application object per process.
    static auto* instance = new Settings;
    return *instance;
}

void BM_SettingsWindowFirstOpen(benchmark::State& state) {
    auto& s = settings();
    for (auto _ : state) {
        auto window = std::make_unique<SettingWindowController>(s.context());
        window->show();
        // Inside the timed part, so that the events posted by show() count towards the opening.
        QCoreApplication::processEvents();
        state.PauseTiming();
        window.reset();
        // processEvents leaves deleteLater() requests pending outside a running event loop, so
        // they are delivered by hand; otherwise remains of old windows would pile up from round to
        // round.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SettingsWindowFirstOpen)->Unit(benchmark::kMillisecond);

void BM_PanelSwitch(benchmark::State& state) {
    auto& s = settings();
    SettingWindowController window(s.context());
    window.show();
    QCoreApplication::processEvents();
    int panel = 0;
    for (auto _ : state) {
        panel = (panel + 1) % kPanelCount;
        // Steps over the user panel, so the cycle never shows it.
        if (panel == kUserPanel) panel = kPrivacyPanel;
        window.showPanel(panel);
        QCoreApplication::processEvents();
        // Timed here, unlike in the window benchmark, since the old panel's deletion is part of a
        // switch.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_PanelSwitch)->Unit(benchmark::kMillisecond);

// Nothing installs a main queue here: it is the manual one the benchmark drains.
platform::ManualMainQueue& mainQueue() {
    return dynamic_cast<platform::ManualMainQueue&>(platform::MainQueue::shared());
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void fillHistory(std::int64_t count) {
    DBFetcher::sharedInstance().inDatabase([count](Database& db) {
        // One transaction holds all the rows; without it each insert would commit by itself.
        db.executeUpdate("begin");
        for (std::int64_t n = 0; n < count; ++n) {
            const std::string text = "bulk clip " + std::to_string(n);
            db.executeUpdate(
                "insert into History (content, timeStamp, deviceName, file_hash, type, category, favourite, secert) "
                "values (?, ?, 'bench', ?, 'text_txt+enc', 'history', 0, 0)",
                {text, n, md5String(text)});
        }
        db.executeUpdate("commit");
    });
}

// The clear runs on a queue of its own: what the GUI thread waits for is the call itself and the
// main-queue blocks that follow (the longest of them is the window's longest freeze).
void BM_ClearLocalHistory(benchmark::State& state) {
    settings();
    double longestBlockMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fillHistory(state.range(0));
        state.ResumeTiming();
        bool done = false;
        auto started = std::chrono::steady_clock::now();
        clearLocalHistory([&](std::size_t count) {
            benchmark::DoNotOptimize(count);
            done = true;
        });
        longestBlockMs = std::max(longestBlockMs, millisecondsSince(started));
        while (!done) {
            started = std::chrono::steady_clock::now();
            if (mainQueue().drain() > 0) longestBlockMs = std::max(longestBlockMs, millisecondsSince(started));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    state.counters["longest_main_block_ms"] = longestBlockMs;
}
BENCHMARK(BM_ClearLocalHistory)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace tessaly

BENCHMARK_MAIN();
