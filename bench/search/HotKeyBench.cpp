// The "search" hot key to a drawn panel, as a user meets it: the program itself on an X display
// of this benchmark's own (Xvfb with openbox), over a copy of the cached clip history with 0,
// 10,000 or 100,000 clips. Ctrl+Alt+/ is pressed by XTest once the program is idle; the time is
// from the press to the last change of the panel's pixels (polled with XGetImage, so a few ms
// coarse). `first_ms` is the first show after the start, `later_ms` the median of later shows
// (Escape closes the panel in between).
#include "BenchCorpus.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace tessaly::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// Xvfb and openbox for this process.
struct Desktop {
    bool start() {
        server.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        QByteArray number;
        while (server.waitForReadyRead(10000)) {
            number += server.readAllStandardOutput();
            if (number.endsWith('\n')) break;
        }
        if (number.trimmed().isEmpty()) return false;
        qputenv("DISPLAY", ":" + number.trimmed());
        manager.start("openbox", {});
        QThread::msleep(500);
        display = XOpenDisplay(nullptr);
        XSetErrorHandler(ignoreXErrors);
        return display != nullptr;
    }
    ~Desktop() {
        if (display) XCloseDisplay(display);
        for (QProcess* process : {&manager, &server}) {
            process->kill();
            process->waitForFinished();
        }
    }
    QProcess server;
    QProcess manager;
    Display* display = nullptr;
};

Desktop& desktop() {
    static auto* instance = new Desktop;
    static const bool started = instance->start();
    (void)started;
    return *instance;
}

// The mapped client window named "Tessaly" that is wider than 400 pixels: the panel.
Window findPanel(Display* display, Window parent) {
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (std::string(name) == "Tessaly" && attributes.width > 400) found = children[i];
            XFree(name);
        }
        if (!found) found = findPanel(display, children[i]);
    }
    if (children) XFree(children);
    return found;
}

// A hash of the window's pixels; nothing while it is not viewable.
std::optional<std::uint64_t> pixelsOf(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return {};
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return {};
    std::uint64_t hash = 1469598103934665603ULL;
    const auto size = static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(image->height);
    for (std::size_t i = 0; i < size; i += 4) {
        hash = (hash ^ static_cast<unsigned char>(image->data[i])) * 1099511628211ULL;
        hash = (hash ^ static_cast<unsigned char>(image->data[i + 1])) * 1099511628211ULL;
    }
    XDestroyImage(image);
    return hash;
}

void tapKey(Display* display, std::initializer_list<KeySym> modifiers, KeySym key) {
    for (const KeySym modifier : modifiers) XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier), True, 0);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, 0);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), False, 0);
    for (const KeySym modifier : modifiers) XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier), False, 0);
    XFlush(display);
}

// The hot key, then the time until the panel's pixels last changed (none settle within 10 s: 0).
double hotKeyToDrawnPanel(Display* display) {
    const auto start = Clock::now();
    tapKey(display, {XK_Control_L, XK_Alt_L}, XK_slash);
    Window panel = 0;
    std::optional<std::uint64_t> last;
    auto lastChange = start;
    while (Clock::now() - start < 10s) {
        if (!panel) panel = findPanel(display, DefaultRootWindow(display));
        if (panel) {
            const auto pixels = pixelsOf(display, panel);
            const auto now = Clock::now();
            if (pixels && pixels != last) {
                last = pixels;
                lastChange = now;
            }
            if (last && now - lastChange > 800ms) break;
        }
        QThread::usleep(500);
    }
    if (!last) {
        std::fprintf(stderr, panel ? "the panel was never viewable\n" : "no panel appeared\n");
        return 0;
    }
    return std::chrono::duration<double, std::milli>(lastChange - start).count();
}

// CPU time the process has used, in clock ticks.
long cpuTicks(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) ticks += std::stol(field);
    }
    return ticks;
}

// The program over a fresh copy of the history, started and left until it is idle.
struct Program {
    explicit Program(std::size_t clips) {
        const std::filesystem::path home = clips ? useCopyOfDataFolder(Corpus::Realistic, clips) : emptyHome();
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QString::fromStdString(home.string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / ".config").string()));
        env.insert("XDG_DATA_HOME", QString::fromStdString((home / ".local/share").string()));
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QCoreApplication::applicationDirPath() + "/../bin/tessaly", {});
        process.waitForStarted();
        // Idle: no CPU time used for a second.
        QThread::sleep(2);
        for (long before = -1, now = cpuTicks(process.processId()); now != before;) {
            before = now;
            QThread::msleep(1000);
            now = cpuTicks(process.processId());
        }
    }
    ~Program() {
        process.terminate();
        if (!process.waitForFinished(5000)) process.kill();
    }
    static std::filesystem::path emptyHome() {
        static const std::filesystem::path home = [] {
            const auto path =
                std::filesystem::temp_directory_path() / ("tessaly-bench-empty-" + std::to_string(getpid()));
            std::filesystem::remove_all(path);
            std::filesystem::create_directories(path / ".config");
            return path;
        }();
        return home;
    }
    QProcess process;
};

void BM_HotKeyToDrawnPanel(benchmark::State& state) {
    auto& d = desktop();
    if (!d.display) {
        state.SkipWithError("no private X display (Xvfb and openbox needed)");
        return;
    }
    XTestFakeMotionEvent(d.display, -1, 5, 5, 0);  // no item under the pointer
    std::vector<double> firsts, laters;
    for (auto _ : state) {
        Program program(static_cast<std::size_t>(state.range(0)));
        const double first = hotKeyToDrawnPanel(d.display);
        firsts.push_back(first);
        state.SetIterationTime(first / 1000);
        for (int i = 0; i < 4; ++i) {
            tapKey(d.display, {}, XK_Escape);
            QThread::msleep(800);
            laters.push_back(hotKeyToDrawnPanel(d.display));
        }
        tapKey(d.display, {}, XK_Escape);
    }
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    state.counters["first_ms"] = median(firsts);
    state.counters["later_ms"] = median(laters);
}
BENCHMARK(BM_HotKeyToDrawnPanel)
    ->Arg(0)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaly::bench

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
