// The welcome window's costs, against a loopback page server on the X display of the test run
// (the embedded browser needs one): the time from showWelcome to the page's changeIndex call
// reaching the server, and the memory of the program with its renderer processes before the
// window is made, while it shows and after it closed (counters, in MiB).
#include "app/welcome/WelcomeAddress.h"
#include "app/welcome/ui/WelcomeWindowController.h"
#include "store/settings/ClipUserDefaults.h"
#include "tests/support/StoreTestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace tessaly {
namespace {

// Stands in for the real page: its changeIndex reports the index back as a request, such as
// /seen?i=3, which is how the benchmark learns that the call was made.
constexpr const char* kPage = R"(<!doctype html><html><body><h1>welcome</h1><script>
function changeIndex(n) { var x = new XMLHttpRequest(); x.open('GET', '/seen?i=' + n); x.send(); }
</script></body></html>)";

// Resident memory of a process in KiB, 0 when unreadable.
long rssOf(const std::string& pid) {
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // Skips the six characters of the label; stol then passes over the blanks and stops at the
        // unit, so "VmRSS:   5120 kB" gives 5120.
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

// This process and every process below it (the browser's renderer and helpers).
double familyMiB() {
    std::map<std::string, std::string> parents;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        // Only names made of digits are processes; this drops entries such as "self" and
        // "meminfo".
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // The program name stands in parentheses and may itself hold blanks or a ')', so fields
        // are counted from the last one. From "42 (a b) S 7", the rest is "S 7": state S, parent
        // 7. A process that ended meanwhile leaves an empty text and is skipped.
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state, parent;
        rest >> state >> parent;
        parents[name] = parent;
    }
    const std::string self = std::to_string(::getpid());
    long total = 0;
    for (const auto& [pid, parent] : parents) {
        std::string walk = pid;
        // Climbs from each process towards this one. The limit ends the walk even if the parents,
        // read one after another while processes come and go, form a loop; it reaches descendants
        // up to seven levels down.
        for (int depth = 0; depth < 8 && !walk.empty(); ++depth) {
            if (walk == self) {
                total += rssOf(pid);
                break;
            }
            const auto up = parents.find(walk);
            walk = up == parents.end() ? std::string() : up->second;
        }
    }
    return static_cast<double>(total) / 1024.0;
}

// Returns on success and on timeout alike, so callers that care must check the condition again.
// With a condition that is always false it simply runs the event loop for the given time.
void pumpUntil(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

void BM_ShowWelcomeToChangeIndex(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "tessaly-welcome-bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // Qt WebEngine has to be set up before the application object exists, and the variables above
    // must be in place by then.
    prepareWebEngine();
    static auto* application = new QApplication(argc, argv);
    (void)application;
    static const auto home = test::installTestPlatform();

    httplib::Server server;
    // Atomic because the server's thread writes it while the GUI thread polls it.
    std::atomic<int> seen{-1};
    server.Get("/welcome/", [](const httplib::Request&, httplib::Response& r) { r.set_content(kPage, "text/html"); });
    server.Get("/seen", [&](const httplib::Request& q, httplib::Response& r) {
        seen = std::stoi(q.get_param_value("i"));
        r.set_content("ok", "text/plain");
    });
    // Bound before the thread starts, so the port is known here; any free one will do.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ClipUserDefaults::setString("welcomeURL", "http://127.0.0.1:" + std::to_string(port) + "/welcome/");

    const double before = familyMiB();
    double showing = 0;
    auto* window = new WelcomeWindowController;
    int page = 3;
    for (auto _ : state) {
        // Forgets the previous round's report, so only a new request can end the wait.
        seen = -1;
        QElapsedTimer timer;
        timer.start();
        window->showWelcome(page);
        pumpUntil([&] { return seen == page; }, 30000);
        // Recorded before the memory reading and the closing, which therefore stay out of the
        // result.
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (seen != page) state.SkipWithError("the page never switched");
        showing = familyMiB();
        window->close();
        pumpUntil([] { return false; }, 300);
        // Alternates 3 and 4, so each round asks for a different page than the last.
        page = page == 3 ? 4 : 3;
    }
    // Gives the browser's processes a second to exit before the last reading.
    pumpUntil([] { return false; }, 1000);
    state.counters["rss_before_MiB"] = before;
    state.counters["rss_showing_MiB"] = showing;
    state.counters["rss_after_close_MiB"] = familyMiB();
    // Makes listen_after_bind return; without it the join below would wait for ever.
    server.stop();
    thread.join();
}
BENCHMARK(BM_ShowWelcomeToChangeIndex)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaly

BENCHMARK_MAIN();
