/*
 * Turns SIGINT and SIGTERM into an ordinary quit of the Qt event loop. Handler and notifier share
 * one pipe: the handler writes to end 1, and the notifier, run by the event loop, empties end 0
 * and calls quit.
 */
#include "app/QuitOnSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <unistd.h>
#include <csignal>

namespace tessaly {

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int number) {
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

void quitApplicationOnTerminationSignals() {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        spdlog::warn("Start-up: no pipe for termination signals; they end the program at once");
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char byte = 0;
        // Drains the pipe, so signals that pile up cause one quit; the non-blocking end makes the
        // last read fail instead of hanging.
        while (::read(signalPipe[0], &byte, 1) == 1) {}
        spdlog::info("Termination signal: quitting");
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Installed last, so that the handler finds an open pipe.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace tessaly
