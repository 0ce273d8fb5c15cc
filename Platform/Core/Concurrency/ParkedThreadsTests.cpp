#include "Platform/Core/Concurrency/ParkedThreads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"

namespace platform::detail {
namespace {

using namespace std::chrono_literals;

Deadline parkedThreadsGuard() { return Deadline::after(10s); }

// Waits until `condition` holds; false when the guard passes first.
template <typename Condition> bool parkedThreadsEventually(Condition condition) {
    const auto deadline = parkedThreadsGuard();
    while (!condition()) {
        if (deadline.hasPassed()) return false;
        taskSleep(1ms);
    }
    return true;
}

// What a body saw of its thread and its context.
struct BodySight {
    std::thread::id thread;
    bool cancellable = false;
    bool cancelled = false;
    bool hasLocals = false;
};

BodySight sightOfBody(ParkedThreads& threads, TaskContext context) {
    const auto seen = OneShot<BodySight>::make();
    threads.start(std::move(context), [seen] {
        const TaskContext& current = currentTaskContext();
        seen->deliver(BodySight{std::this_thread::get_id(), current.cancellation.stop_possible(),
                                current.cancellation.stop_requested(), current.locals != nullptr});
    });
    return *seen->wait(parkedThreadsGuard());
}

TEST(ParkedThreads, ABodyAfterAnotherRunsOnTheParkedThreadUnderItsOwnContextOnly) {
    ParkedThreads threads(4);
    std::stop_source cancelled;
    cancelled.request_stop();
    const auto binding = std::make_shared<const TaskLocalBinding>(TaskLocalBinding{nullptr, nullptr, nullptr});
    const BodySight first = sightOfBody(threads, TaskContext{cancelled.get_token(), binding});
    EXPECT_TRUE(first.cancelled);
    EXPECT_TRUE(first.hasLocals);
    ASSERT_TRUE(parkedThreadsEventually([&] { return threads.parkedCount() == 1; }));

    // The parked thread serves the next body, which sees nothing of the first one's context.
    const BodySight second = sightOfBody(threads, TaskContext{});
    EXPECT_EQ(second.thread, first.thread);
    EXPECT_FALSE(second.cancellable);
    EXPECT_FALSE(second.hasLocals);
    EXPECT_EQ(threads.startedCount(), 1);
    // The thread that started a body keeps its own context.
    EXPECT_FALSE(currentTaskContext().cancellation.stop_possible());
}

// Starts `count` bodies that each hold their thread until the last one has started (handed to a
// busy thread, the last would never start); true once all have returned.
bool bodiesRunAtOnce(ParkedThreads& threads, std::int64_t count) {
    Latch allStarted(count);
    Latch finished(count);
    for (std::int64_t body = 0; body < count; ++body) {
        threads.start(TaskContext{}, [&] {
            allStarted.countDown();
            allStarted.wait(parkedThreadsGuard());
            finished.countDown();
        });
    }
    return finished.wait(parkedThreadsGuard());
}

// Whether every thread of `threads` has settled after its last body, parked or ended, with
// `parked` of them parked: a thread whose body has returned may still be on its way to either.
bool settledWithParked(const ParkedThreads& threads, std::int64_t parked) {
    return parkedThreadsEventually([&] {
        return threads.parkedCount() == parked && threads.startedCount() - threads.endedCount() == parked;
    });
}

TEST(ParkedThreads, ABodyNeverWaitsForABusyThreadAndNoMoreThanTheBoundPark) {
    ParkedThreads threads(2);
    EXPECT_TRUE(bodiesRunAtOnce(threads, 3));
    EXPECT_EQ(threads.startedCount(), 3);
    ASSERT_TRUE(settledWithParked(threads, 2));
    EXPECT_EQ(threads.endedCount(), 1);

    // The two parked serve two bodies at once without a new thread; a third at once gets one.
    EXPECT_TRUE(bodiesRunAtOnce(threads, 2));
    EXPECT_EQ(threads.startedCount(), 3);
    ASSERT_TRUE(settledWithParked(threads, 2));
    EXPECT_TRUE(bodiesRunAtOnce(threads, 3));
    EXPECT_EQ(threads.startedCount(), 4);
}

// A start that fails, for want of a thread or of memory, counts no thread and hands its body to
// none: a new thread is neither counted as started nor left to end, a parked one stays parked,
// and the next start is served as if the failed one had never been asked for.
TEST(ParkedThreads, AFailedStartOfEitherKindLeavesTheCountsAsTheyWere) {
    struct Case {
        const char* name;
        ScopedThreadStartFailure::Failure failure;
        bool (*expected)(const std::exception_ptr&);
    };
    const Case cases[] = {
        {"no thread", ScopedThreadStartFailure::Failure::noThread,
         [](const std::exception_ptr& error) {
             const auto posix = errorAs<PosixError>(error);
             return posix && posix->errorNumber() == EAGAIN;
         }},
        {"no memory", ScopedThreadStartFailure::Failure::noMemory,
         [](const std::exception_ptr& error) {
             try {
                 std::rethrow_exception(error);
             } catch (const std::bad_alloc&) {
                 return true;
             } catch (...) {
                 return false;
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParkedThreads threads(1);
        const auto captured = std::make_shared<int>(0);
        std::atomic<bool> ran{false};
        // Fails the start on this thread, whether it would start a thread or hand over a parked one.
        const auto failedStart = [&] {
            const ScopedThreadStartFailure failing({}, c.failure);
            std::exception_ptr error;
            try {
                threads.start(TaskContext{}, [captured, &ran] { ran = true; });
            } catch (...) {
                error = std::current_exception();
            }
            EXPECT_EQ(failing.failures(), 1);
            EXPECT_TRUE(error && c.expected(error));
        };

        failedStart();
        EXPECT_EQ(threads.startedCount(), 0);
        EXPECT_EQ(threads.endedCount(), 0);
        EXPECT_EQ(threads.parkedCount(), 0);
        EXPECT_EQ(captured.use_count(), 1);

        const BodySight first = sightOfBody(threads, TaskContext{});
        EXPECT_EQ(threads.startedCount(), 1);
        ASSERT_TRUE(settledWithParked(threads, 1));

        failedStart();
        EXPECT_EQ(threads.startedCount(), 1);
        EXPECT_EQ(threads.endedCount(), 0);
        EXPECT_EQ(threads.parkedCount(), 1);
        EXPECT_EQ(captured.use_count(), 1);

        // The parked thread was kept for the next body.
        EXPECT_EQ(sightOfBody(threads, TaskContext{}).thread, first.thread);
        EXPECT_EQ(threads.startedCount(), 1);
        EXPECT_FALSE(ran);
    }
}

// A thread whose body ends with no memory left parks where there is room, and ends where there
// is none, without allocating on its way: the refusal armed as the body returns is still waiting
// once the thread has settled, and the parked thread serves the next body. In a child process of
// the test's own, which nothing refused there reaches; the pool is new, so nothing has parked in
// it before.
TEST(ParkedThreads, AThreadWhoseBodyEndsWithoutMemoryParksOrEndsWithoutAllocating) {
    using platform::testing::AllocationRefusal;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [] {
        std::string complaints;
        for (const std::int64_t maximumParked : {1, 0}) {
            const std::string road = maximumParked == 0 ? "ending" : "parking";
            ParkedThreads threads(maximumParked);
            const auto ranOn = OneShot<std::thread::id>::make();
            threads.start(TaskContext{}, [ranOn] {
                ranOn->deliver(std::this_thread::get_id());
                AllocationRefusal::arm(AllocationRefusal::thisThread(), 1);
            });
            const std::optional<std::thread::id> first = ranOn->wait(parkedThreadsGuard());
            if (!first || !settledWithParked(threads, maximumParked)) {
                complaints += road + ": the thread never settled\n";
                (void)AllocationRefusal::lift();
                continue;
            }
            if (!AllocationRefusal::lift())
                complaints += road + ": the thread allocated after its body\n";
            if (maximumParked == 1 && sightOfBody(threads, TaskContext{}).thread != *first)
                complaints += road + ": the parked thread did not serve the next body\n";
        }
        if (AllocationRefusal::refusedCount() != 0)
            complaints += "an allocation was refused\n";
        platform::testing::endWithVerdict(complaints, "every thread settled\n");
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "every thread settled");
}

TEST(ParkedThreads, WhatABodyCapturesAndItsContextAreReleasedBeforeItsThreadParks) {
    ParkedThreads threads(1);
    const auto captured = std::make_shared<int>(0);
    const auto local = std::make_shared<const int>(0);
    const auto binding = std::make_shared<const TaskLocalBinding>(TaskLocalBinding{nullptr, local, nullptr});
    const auto done = OneShot<bool>::make();
    threads.start(TaskContext{{}, binding}, [captured, done] { done->deliver(true); });
    EXPECT_EQ(done->wait(parkedThreadsGuard()), true);
    ASSERT_TRUE(parkedThreadsEventually([&] { return threads.parkedCount() == 1; }));
    // Only this test's own references are left: the parked thread keeps nothing of its body.
    EXPECT_EQ(captured.use_count(), 1);
    EXPECT_EQ(binding.use_count(), 1);
}

TEST(ParkedThreads, APoolEndedWhileABodyRunsLetsItRunToItsEnd) {
    Latch running(1);
    Latch mayReturn(1);
    const auto returned = OneShot<bool>::make();
    {
        ParkedThreads threads(1);
        // One thread parked and one busy when the pool ends.
        EXPECT_EQ(sightOfBody(threads, TaskContext{}).cancellable, false);
        ASSERT_TRUE(parkedThreadsEventually([&] { return threads.parkedCount() == 1; }));
        threads.start(TaskContext{}, [&running, &mayReturn, returned] {
            running.countDown();
            mayReturn.wait(parkedThreadsGuard());
            returned->deliver(true);
        });
        running.wait(parkedThreadsGuard());
    }
    mayReturn.countDown();
    EXPECT_EQ(returned->wait(parkedThreadsGuard()), true);
}

TEST(ParkedThreads, BodiesStartedFromManyThreadsAtOnceAllRunOnce) {
    constexpr std::int64_t starters = 8;
    constexpr std::int64_t bodiesEach = 200;
    ParkedThreads threads(4);
    std::atomic<std::int64_t> ran{0};
    Latch finished(starters * bodiesEach);
    std::vector<std::thread> startingThreads;
    for (std::int64_t starter = 0; starter < starters; ++starter) {
        startingThreads.emplace_back([&] {
            for (std::int64_t body = 0; body < bodiesEach; ++body) {
                threads.start(TaskContext{}, [&] {
                    ran.fetch_add(1);
                    finished.countDown();
                });
            }
        });
    }
    for (auto& thread : startingThreads) thread.join();
    ASSERT_TRUE(finished.wait(parkedThreadsGuard()));
    EXPECT_EQ(ran.load(), starters * bodiesEach);
    ASSERT_TRUE(parkedThreadsEventually([&] { return threads.parkedCount() >= 1; }));
    EXPECT_LE(threads.parkedCount(), 4);
    EXPECT_LE(threads.startedCount(), starters * bodiesEach);
}

TEST(ParkedThreads, TasksRunOnTheProcessesParkedThreadsAndLeaveTheirCancellationBehind) {
    auto& shared = ParkedThreads::shared();
    (void)Task<int>::detached([] { return 0; }).value();
    ASSERT_TRUE(parkedThreadsEventually([&] { return shared.parkedCount() >= 1; }));
    const std::int64_t started = shared.startedCount();

    const auto cancelled = Task<bool>::detached([] {
        try {
            taskSleep(1h);
        } catch (const CancellationError&) {
            return true;
        }
        return false;
    });
    cancelled.cancel();
    EXPECT_TRUE(cancelled.value());
    ASSERT_TRUE(parkedThreadsEventually([&] { return shared.parkedCount() >= 1; }));
    // The next task on that thread is not cancelled, and no thread was started for either.
    EXPECT_FALSE(Task<bool>::detached([] { return isCancelled(); }).value());
    EXPECT_EQ(shared.startedCount(), started);
}

} // namespace
} // namespace platform::detail
