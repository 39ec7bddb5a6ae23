#include "app/QuitOnSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <csignal>
#include <thread>

namespace tessaly {

namespace {

int signalPipe[2] = {-1, -1};
int watchdogPipe[2] = {-1, -1};  // one byte starts the countdown

void armWatchdog() {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(watchdogPipe[1], &byte, 1);
}

void onSignal(int number) {
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
    // The GUI thread may be the one that is stuck: the countdown starts here, not in the event loop.
    armWatchdog();
}

void runWatchdog(std::chrono::milliseconds deadline) {
    pollfd armed{watchdogPipe[0], POLLIN, 0};
    while (::poll(&armed, 1, -1) < 0) {}  // interrupted by a signal: wait again
    std::this_thread::sleep_for(deadline);
    spdlog::error("Quitting took longer than {} ms: the process ends now", deadline.count());
    spdlog::default_logger()->flush();
    ::_exit(0);
}

}  // namespace

void quitApplicationOnTerminationSignals(std::chrono::milliseconds deadline) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(watchdogPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        spdlog::warn("Start-up: no pipe for termination signals; they end the program at once");
        return;
    }
    std::thread([deadline] { runWatchdog(deadline); }).detach();
    // Connected before the shutdown steps, so the countdown runs while they run.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { armWatchdog(); });
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char byte = 0;
        while (::read(signalPipe[0], &byte, 1) == 1) {}
        spdlog::info("Termination signal: quitting");
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace tessaly
