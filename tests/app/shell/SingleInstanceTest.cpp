/*
 * Checks how a second start of the program finds the first: a lock file admits one holder at a
 * time, and a socket lets a later start knock on the running one. The lock must follow its object
 * through a move, and a lock file that cannot be used must not stop a start.
 */
#include "app/SingleInstance.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace tessaly {
namespace {

TEST(InstanceLockTest, OneHolderAtATimeAndFreeAgainOnceItEnds) {
    TempFolder folder;
    const std::string path = (folder.path() / "tessaly.lock").string();
    {
        auto first = InstanceLock::acquire(path);
        ASSERT_TRUE(first.has_value());
        EXPECT_FALSE(InstanceLock::acquire(path).has_value()) << "a second holder while the first runs";
        const InstanceLock moved = std::move(*first);
        // Ends the moved-from lock while the moved one lives on: its destructor must not give up
        // what it no longer holds.
        first.reset();
        EXPECT_FALSE(InstanceLock::acquire(path).has_value()) << "a moved lock is still held";
    }
    EXPECT_TRUE(InstanceLock::acquire(path).has_value());
}

TEST(InstanceLockTest, AnUnusableLockFileDoesNotKeepTheProgramFromStarting) {
    EXPECT_TRUE(InstanceLock::acquire("/nonexistent-folder/tessaly.lock").has_value());
}

TEST(RunningInstanceDoorTest, AKnockReachesTheRunningProgramAndNoneAnsweredIsFalse) {
    int argc = 1;
    char name[] = "single-instance-test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    TempFolder folder;
    const std::string socket = (folder.path() / "tessaly.socket").string();
    EXPECT_FALSE(RunningInstanceDoor::knock(socket)) << "nobody listens yet";

    int knocks = 0;
    RunningInstanceDoor door(socket, [&] { ++knocks; });
    ASSERT_TRUE(door.open());
    // The knock runs on a thread of its own so that this one can keep pumping events until the
    // door's callback has counted it.
    auto knocked = std::async(std::launch::async, [&] { return RunningInstanceDoor::knock(socket); });
    QElapsedTimer waited;
    waited.start();
    while (knocks == 0 && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(knocks, 1);
    EXPECT_TRUE(knocked.get());
}

}  // namespace
}  // namespace tessaly
