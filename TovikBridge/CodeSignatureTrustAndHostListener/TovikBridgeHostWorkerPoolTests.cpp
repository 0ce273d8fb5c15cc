#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostWorkerPool.hpp"

#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/HostListenerTesting.hpp"

namespace tovik::bridge {
namespace {

using testing::eventually;
using testing::guard;

// Runs a job on `pool` and answers the thread it ran on once it has returned.
std::thread::id threadOfJob(TovikBridgeHostWorkerPool& pool) {
    const auto ranOn = platform::OneShot<std::thread::id>::make();
    pool.enqueue([ranOn] { ranOn->deliver(std::this_thread::get_id()); });
    return *ranOn->wait(guard());
}

TEST(TovikBridgeHostWorkerPoolTest, AJobAfterAnotherRunsOnTheIdleWorkerOutsideAnyTask) {
    TovikBridgeHostWorkerPool pool(4);
    const auto first = threadOfJob(pool);
    ASSERT_TRUE(eventually([&] { return pool.idleWorkerCount() == 1; }));
    EXPECT_EQ(threadOfJob(pool), first);
    EXPECT_EQ(pool.startedWorkerCount(), 1);

    // A job that throws costs its worker nothing; jobs are never cancelled.
    ASSERT_TRUE(eventually([&] { return pool.idleWorkerCount() == 1; }));
    pool.enqueue([] { throw platform::CancellationError(); });
    const auto cancelled = platform::OneShot<bool>::make();
    ASSERT_TRUE(eventually([&] { return pool.idleWorkerCount() == 1; }));
    pool.enqueue([cancelled] { cancelled->deliver(platform::isCancelled()); });
    EXPECT_EQ(cancelled->wait(guard()), false);
    EXPECT_EQ(pool.startedWorkerCount(), 1);
}

// Runs `count` jobs that each hold their worker until the last one has started (queued behind
// a busy worker, the last would never start); true once all have returned.
bool jobsRunAtOnce(TovikBridgeHostWorkerPool& pool, std::int64_t count) {
    platform::Latch allStarted(count);
    platform::Latch finished(count);
    for (std::int64_t job = 0; job < count; ++job) {
        pool.enqueue([&] {
            allStarted.countDown();
            allStarted.wait(guard());
            finished.countDown();
        });
    }
    return finished.wait(guard());
}

TEST(TovikBridgeHostWorkerPoolTest, AJobNeverWaitsForABusyWorkerAndNoMoreThanTheBoundStayIdle) {
    TovikBridgeHostWorkerPool pool(2);
    EXPECT_TRUE(jobsRunAtOnce(pool, 3));
    EXPECT_EQ(pool.startedWorkerCount(), 3);
    ASSERT_TRUE(eventually([&] { return pool.idleWorkerCount() == 2; }));

    // The two kept serve two jobs at once without a new thread.
    EXPECT_TRUE(jobsRunAtOnce(pool, 2));
    EXPECT_EQ(pool.startedWorkerCount(), 3);
}

TEST(TovikBridgeHostWorkerPoolTest, WhatAJobCapturesIsReleasedOnceItReturnedAndAJobOutlivesItsPool) {
    const auto captured = std::make_shared<int>(0);
    const std::weak_ptr<int> watched = captured;
    {
        TovikBridgeHostWorkerPool pool(1);
        const auto done = platform::OneShot<bool>::make();
        pool.enqueue([captured, done] { done->deliver(true); });
        EXPECT_EQ(done->wait(guard()), true);
        ASSERT_TRUE(eventually([&] { return pool.idleWorkerCount() == 1; }));
    }
    // Only this test's own reference is left: the idle worker kept nothing of its job.
    EXPECT_EQ(watched.use_count(), 1);

    // A pool ended while its worker runs a job: the job still runs to its end.
    platform::Latch running(1);
    platform::Latch mayReturn(1);
    const auto returned = platform::OneShot<bool>::make();
    {
        TovikBridgeHostWorkerPool pool(1);
        pool.enqueue([&running, &mayReturn, returned] {
            running.countDown();
            mayReturn.wait(guard());
            returned->deliver(true);
        });
        running.wait(guard());
    }
    mayReturn.countDown();
    EXPECT_EQ(returned->wait(guard()), true);
}

} // namespace
} // namespace tovik::bridge
