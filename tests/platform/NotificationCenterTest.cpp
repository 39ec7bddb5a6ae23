/*
 * Tests that a post calls the observers of its name in the order they were added and on the
 * posting thread, that observers may be removed during a post or from other threads, and that
 * postOnMain defers the call to the installed main queue.
 */
#include "platform/NotificationCenter.h"
#include "platform/Queues.h"

#include <gtest/gtest.h>

#include <atomic>

#include <thread>
#include <vector>

using namespace tessaly::platform;

TEST(NotificationCenter, CallsTheObserversOfTheNameSynchronouslyWithTheObject) {
    NotificationCenter center;
    std::vector<std::string> seen;
    center.addObserver("a",
                       [&](const Notification& n) { seen.push_back("a1:" + std::any_cast<std::string>(n.object)); });
    center.addObserver("b", [&](const Notification&) { seen.push_back("b"); });
    center.addObserver("a",
                       [&](const Notification& n) { seen.push_back(n.object.has_value() ? "a2:object" : "a2:none"); });
    // The std::string is spelled out because std::any would store a bare literal as const char*,
    // and the any_cast in the first observer would throw.
    center.post("a", std::string("x"));
    EXPECT_EQ(seen, (std::vector<std::string>{"a1:x", "a2:object"}));
}

TEST(NotificationCenter, AnObserverMayRemoveItselfOrALaterOneWhileBeingCalled) {
    NotificationCenter center;
    int first = 0, second = 0, third = 0;
    // Captured by reference, as each observer is built before addObserver has returned its token.
    NotificationCenter::Token firstToken = 0, thirdToken = 0;
    firstToken = center.addObserver("n", [&](const Notification&) {
        ++first;
        center.removeObserver(firstToken);
    });
    center.addObserver("n", [&](const Notification&) {
        ++second;
        center.removeObserver(thirdToken);
    });
    thirdToken = center.addObserver("n", [&](const Notification&) { ++third; });
    center.post("n");
    center.post("n");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    // The second observer removes the third during the first post, before its turn, so a removal
    // counts at once.
    EXPECT_EQ(third, 0);
}

TEST(NotificationCenter, ObserversComeAndGoFromManyThreadsWhilePosting) {
    NotificationCenter center;
    std::atomic<int> calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                const auto token = center.addObserver("n", [&](const Notification&) { ++calls; });
                center.post("n");
                center.removeObserver(token);
            }
        });
    for (auto& thread : threads) thread.join();
    // Each of the 4 x 500 posts reaches at least the poster's own observer; observers of other
    // threads can only add to the 2000.
    EXPECT_GE(calls.load(), 2000);
}

TEST(NotificationCenter, PostOnMainWaitsForTheMainQueue) {
    auto queue = std::make_unique<ManualMainQueue>();
    // Taken before the move, since install takes the pointer over and the test still has to drain
    // the queue.
    auto& main = *queue;
    MainQueue::install(std::move(queue));
    NotificationCenter center;
    int calls = 0;
    center.addObserver("later", [&](const Notification& n) { calls += std::any_cast<int>(n.object); });
    center.postOnMain("later", 5);
    EXPECT_EQ(calls, 0);
    main.drain();
    EXPECT_EQ(calls, 5);
}
