#include "app/QuitOnSignal.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <thread>

namespace tessaly {
namespace {

using namespace std::chrono_literals;

constexpr auto kDeadline = 500ms;
constexpr int kNormalExit = 7;  // the child's code when the event loop returned and shutdown finished

enum class Stuck { Nothing, Shutdown, GuiThread };
enum class Quit { Signal, Menu };

// Runs an application in a child process that quits as asked while something may be stuck;
// `ready` gets a byte once the event loop runs.
pid_t startChild(Stuck stuck, Quit quit, int ready) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    int argc = 1;
    char name[] = "quit-test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    quitApplicationOnTerminationSignals(kDeadline);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [stuck] {
        while (stuck == Stuck::Shutdown) ::pause();  // a shutdown step that never returns
    });
    QTimer::singleShot(0, &application, [=] {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(ready, &byte, 1);
        if (quit == Quit::Menu) QCoreApplication::quit();
        while (stuck == Stuck::GuiThread) ::pause();  // the GUI thread waits on a stuck worker
    });
    application.exec();
    ::_exit(kNormalExit);
}

// The child's wait status, or -1 when it is still running after `bound` (it is killed then).
int waitFor(pid_t pid, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    return status;
}

TEST(Quit, AlwaysEndsTheProcessWhateverIsStuck) {
    struct Case {
        const char* name;
        Stuck stuck;
        Quit quit;
        int exitCode;
    };
    const Case cases[] = {
        {"signal, nothing stuck", Stuck::Nothing, Quit::Signal, kNormalExit},
        {"menu, nothing stuck", Stuck::Nothing, Quit::Menu, kNormalExit},
        {"signal, shutdown stuck", Stuck::Shutdown, Quit::Signal, 0},
        {"menu, shutdown stuck", Stuck::Shutdown, Quit::Menu, 0},
        {"signal, GUI thread stuck", Stuck::GuiThread, Quit::Signal, 0},
    };
    for (const auto& c : cases) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = startChild(c.stuck, c.quit, ready[1]);
        ASSERT_GT(child, 0);
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << c.name;
        ::close(ready[0]);
        if (c.quit == Quit::Signal) ::kill(child, SIGTERM);
        const int status = waitFor(child, kDeadline + 5s);
        ASSERT_NE(status, -1) << c.name << ": the process did not end";
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.name;
    }
}

}  // namespace
}  // namespace tessaly
