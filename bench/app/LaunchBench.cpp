// The program's launch on the cached corpora (bench/store/BenchCorpus.h): build/bin/tessaly is
// started on a copy of the data folder (first-run markers set, so no welcome page and no first
// indexing) and timed until its tray icon is on the screen (a mapped window of the process) and
// until it logs that it runs. The data folder holds a content file per clip. It brings its own X display, window
// manager and tray host (Xvfb, openbox, trayer) and runs the program in a D-Bus session of its own.
#include "BenchCorpus.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using tessaly::bench::Corpus;

// Benchmark argument 0 selects WordSoup, other values Realistic.
Corpus corpusOf(const benchmark::State& state) { return state.range(0) == 0 ? Corpus::WordSoup : Corpus::Realistic; }

// $TESSALY_LAUNCH_PROGRAM, else the program built beside this benchmark.
fs::path programPath() {
    // A variable set to the empty string counts as unset.
    if (const char* set = std::getenv("TESSALY_LAUNCH_PROGRAM"); set && *set) return set;
    std::error_code error;
    // The error_code overload returns an empty path on failure instead of throwing. From
    // build/bench/x the two parent steps lead to build, then to build/bin/tessaly.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return self.parent_path().parent_path() / "bin" / "tessaly";
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }  // windows come and go while they are walked

// Walks the window tree depth first. IsViewable requires that the window and its ancestors are
// mapped, so a mapped child of an unmapped parent is left out. A window that vanishes during the
// walk makes the calls fail and is skipped.
void collectViewable(Display* display, Window window, std::set<Window>& viewable) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
        viewable.insert(window);
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) collectViewable(display, children[i], viewable);
        XFree(children);
    }
}

std::set<Window> viewableWindows(Display* display) {
    std::set<Window> viewable;
    collectViewable(display, DefaultRootWindow(display), viewable);
    return viewable;
}

// Xvfb, openbox and trayer for this benchmark: the program's only window is its tray icon.
class PrivateDesktop {
public:
    bool start() {
        // With -displayfd 1 the server picks a free display number and writes it to standard
        // output once it is ready.
        server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x700x24", "-nolisten", "tcp"});
        QByteArray number;
        // The number may arrive in pieces, so output is gathered up to the newline; each wait
        // lasts at most 10 s.
        while (server_.waitForReadyRead(10000)) {
            number += server_.readAllStandardOutput();
            if (number.endsWith('\n')) break;
        }
        if (number.trimmed().isEmpty()) return false;
        // Set before the window manager and the tray start, since both inherit it; "99\n" becomes
        // ":99".
        qputenv("DISPLAY", ":" + number.trimmed());
        manager_.start("openbox", {});
        QThread::msleep(400);
        tray_.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "28",
                               "--SetDockType", "true", "--transparent", "false"});
        // The pauses let the tray's own windows appear before the first snapshot, where they would
        // otherwise pass for the program's icon.
        QThread::msleep(600);
        return true;
    }
    ~PrivateDesktop() {
        // The clients end before the server they are connected to.
        for (QProcess* process : {&tray_, &manager_, &server_}) {
            process->kill();
            process->waitForFinished();
        }
    }

private:
    QProcess server_, manager_, tray_;
};

// The .config/Tessaly folder must exist already, since ofstream creates no directories; an
// existing settings file is replaced.
void setFirstRunMarkers(const fs::path& home) {
    std::ofstream(home / ".config" / "Tessaly" / "settings.json")
        << R"({"search_indexed_1":{"bool":true},"welcome":{"bool":true},"welcome_5.0":{"bool":true},)"
        << R"("welcome_6.0":{"bool":true}})";
}

// A content file per clip, as a history of that size has in files/ (the cached corpus has none).
void addContentFiles(const fs::path& home, std::size_t count) {
    const fs::path files = home / "Library" / "Tessaly" / "files";
    fs::create_directories(files);
    for (std::size_t i = 0; i < count; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "%032zx", i);
        std::ofstream(files / name) << "clip " << i;
    }
}

void BM_LaunchToTrayIcon(benchmark::State& state) {
    static PrivateDesktop desktop;
    static const bool started = desktop.start();
    Display* display = started ? XOpenDisplay(nullptr) : nullptr;
    if (!display) {
        state.SkipWithError("no X display (Xvfb, openbox, trayer)");
        return;
    }
    XSetErrorHandler(ignoreErrors);
    const fs::path home =
        tessaly::bench::useCopyOfDataFolder(corpusOf(state), static_cast<std::size_t>(state.range(1)));
    setFirstRunMarkers(home);
    addContentFiles(home, static_cast<std::size_t>(state.range(1)));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home.string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((home / ".config").string()));
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    double iconMs = 0, runningMs = 0;
    for (auto _ : state) {
        const std::set<Window> before = viewableWindows(display);
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer clock;
        clock.start();
        program.start("dbus-run-session", {"--", QString::fromStdString(programPath().string())});
        if (!program.waitForStarted()) {
            state.SkipWithError("the program did not start");
            break;
        }
        QByteArray output;
        iconMs = runningMs = 0;
        while (clock.elapsed() < 30000 && (iconMs == 0 || runningMs == 0)) {
            if (iconMs == 0) {
                const std::set<Window> now = viewableWindows(display);
                if (std::any_of(now.begin(), now.end(), [&](Window w) { return !before.count(w); })) {
                    iconMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
                }
            }
            program.waitForReadyRead(2);
            output += program.readAll();
            if (runningMs == 0 && output.contains("Tessaly is running")) {
                runningMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            }
        }
        state.SetIterationTime(iconMs / 1000.0);
        program.terminate();
        program.waitForFinished(10000);
        QThread::msleep(300);
    }
    state.counters["icon_ms"] = iconMs;
    state.counters["running_ms"] = runningMs;
    state.SetLabel(std::string(tessaly::bench::nameOf(corpusOf(state))));
    XCloseDisplay(display);
}

// Two corpora times two clip counts make four runs, each with a single launch timed by
// SetIterationTime().
BENCHMARK(BM_LaunchToTrayIcon)
    ->ArgsProduct({{0, 1}, {10'000, 100'000}})
    ->ArgNames({"corpus", "clips"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // Silences logging in this process only; the launched program is separate and its log line is
    // still needed.
    spdlog::set_level(spdlog::level::off);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
