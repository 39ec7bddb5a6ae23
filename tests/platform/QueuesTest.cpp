/*
 * Tests the queues that run blocks: SerialQueue on a thread of its own, ManualMainQueue when
 * drained by hand, and QtMainQueue through the Qt event loop. Results are passed out through
 * captured locals, which are read after a sync, a drain or a join has made sure the blocks are
 * done. The last test swaps the shared main queue of the process.
 */
#include "platform/QtMainQueue.h"
#include "platform/Queues.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace tessaly::platform;

TEST(SerialQueue, RunsBlocksInTheOrderTheyWereQueued) {
    SerialQueue queue("test.fifo");
    std::vector<int> order;  // touched only on the queue
    for (int i = 0; i < 500; ++i) {
        // Every 50th block is queued with sync, 10 of the 500, to show that a waiting block does
        // not overtake the async ones before it.
        if (i % 50 == 0)
            queue.sync([&order, i] { order.push_back(i); });
        else
            queue.async([&order, i] { order.push_back(i); });
    }
    std::vector<int> seen;
    // Copied on the queue itself, so order is not read while a block may still append to it.
    ASSERT_TRUE(queue.sync([&] { seen = order; }));
    ASSERT_EQ(seen.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(seen[i], i);
}

TEST(SerialQueue, RefusesABlockWaitingOnItsOwnQueue) {
    SerialQueue queue("test.self-wait");
    bool innerRan = false;
    // Starts as the opposite of the expected answer, so a block that did not run cannot pass.
    bool answer = true;
    bool currentInside = false;
    ASSERT_TRUE(queue.sync([&] {
        currentInside = queue.isCurrent();
        // Waiting here would hang for good: the queue's thread is busy with the outer block and
        // could not get to the inner one.
        answer = queue.sync([&] { innerRan = true; });
    }));
    EXPECT_TRUE(currentInside);
    EXPECT_FALSE(answer);
    EXPECT_FALSE(innerRan);
    EXPECT_FALSE(queue.isCurrent());
    // The queue keeps working afterwards.
    bool later = false;
    EXPECT_TRUE(queue.sync([&] { later = true; }));
    EXPECT_TRUE(later);
}

TEST(SerialQueue, SyncHandsBackWhatTheBlockThrowsAndTheQueueGoesOn) {
    SerialQueue queue("test.throws");
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
    queue.async([] { throw std::runtime_error("logged, not fatal"); });
    bool ran = false;
    // Queued behind the throwing async block, so it runs only if the queue's thread survived the
    // exception.
    EXPECT_TRUE(queue.sync([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(SerialQueue, DestructionRunsWhatIsQueuedFirst) {
    std::atomic<int> ran{0};
    {
        SerialQueue queue("test.drain");
        // The scope ends with most blocks probably still waiting; ran lives outside it, so they
        // can count while the destructor works them off.
        for (int i = 0; i < 100; ++i) queue.async([&ran] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 100);
}

TEST(SerialQueue, MayBeDestroyedByItsOwnBlock) {
    auto* queue = new SerialQueue("test.self-destroy");
    std::promise<void> destroyed;
    queue->async([queue, &destroyed] {
        // The destructor runs on the queue's own thread here, so it must not wait for that thread
        // to end.
        delete queue;
        destroyed.set_value();
    });
    destroyed.get_future().wait();
}

TEST(ManualMainQueue, DrainRunsBlocksQueuedWhileDraining) {
    ManualMainQueue queue;
    std::vector<int> order;
    queue.async([&] {
        order.push_back(1);
        queue.async([&] { order.push_back(3); });
    });
    queue.async([&] { order.push_back(2); });
    EXPECT_EQ(queue.pending(), 2u);
    EXPECT_TRUE(order.empty());
    // Two blocks were pending and the first adds one more, so one drain runs three. The added
    // block goes to the back, hence 1, 2, 3.
    EXPECT_EQ(queue.drain(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(queue.pending(), 0u);
}

TEST(ManualMainQueue, IsCurrentOnTheMainThreadOrWhileDraining) {
    ManualMainQueue queue;
    EXPECT_TRUE(queue.isCurrent());
    bool elsewhere = true;
    bool whileDraining = false;
    bool madeElsewhere = true;
    std::thread([&] {
        elsewhere = queue.isCurrent();
        // Made and asked on the worker: what counts is the main thread of the process, not the
        // thread that made the queue.
        madeElsewhere = ManualMainQueue().isCurrent();
        queue.async([&] { whileDraining = queue.isCurrent(); });
        queue.drain();
    }).join();
    EXPECT_FALSE(elsewhere);
    EXPECT_FALSE(madeElsewhere);
    EXPECT_TRUE(whileDraining);
}

TEST(QtMainQueue, RunsBlocksOnTheGuiThreadFromAnyThread) {
    int argc = 1;
    char name[] = "platform_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QtMainQueue queue;
    QEventLoop loop;
    std::vector<int> order;
    bool onMain = false;
    bool currentOnWorker = true;
    std::thread worker([&] {
        currentOnWorker = queue.isCurrent();
        // These blocks may be queued before loop.exec starts; they wait as Qt events until the
        // loop runs.
        queue.async([&] { order.push_back(1); });
        queue.async([&] {
            order.push_back(2);
            onMain = queue.isCurrent();
            loop.quit();
        });
    });
    loop.exec();
    worker.join();
    EXPECT_FALSE(currentOnWorker);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(MainQueue, IsAManualQueueUntilAnotherIsInstalled) {
    auto* manual = dynamic_cast<ManualMainQueue*>(&MainQueue::shared());
    ASSERT_NE(manual, nullptr);
    auto replacement = std::make_unique<ManualMainQueue>();
    auto* installed = replacement.get();
    MainQueue::install(std::move(replacement));
    EXPECT_EQ(&MainQueue::shared(), installed);
    // The pointer is still used after the swap, so install must not destroy the queue it replaces.
    manual->async([] {});  // the replaced queue stays usable
    EXPECT_EQ(manual->drain(), 1u);
}
