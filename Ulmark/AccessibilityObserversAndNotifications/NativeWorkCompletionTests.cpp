/*
 * Checks that the first result is kept for good and that each waiter ends either with it or at its
 * own time-out. The two ways of waiting differ on time-out: value() answers the value given at
 * construction, here -25204, and waitForResult() answers nothing. Real short time-outs serve the
 * simple cases, and a manual clock those where the exact moment matters.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/ManualObserverWaitClock.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/NativeWorkCompletion.hpp"

namespace ulmark {
namespace {

using namespace std::chrono_literals;

TEST(NativeWorkCompletion, AFinishedCompletionAnswersAtOnce) {
    NativeWorkCompletion<int> completion(-25204);
    completion.finish(0);
    // An hour-long time-out would hold the test if a timer were waited for.
    EXPECT_EQ(completion.value(1h), 0);
    EXPECT_EQ(completion.waiterCount(), 0);
}

TEST(NativeWorkCompletion, AWaiterWhoseTimeOutPassesGetsTheTimeOutValueAndIsForgotten) {
    NativeWorkCompletion<int> completion(-25204);
    EXPECT_EQ(completion.value(10ms), -25204);
    EXPECT_EQ(completion.waiterCount(), 0);
    // The earlier time-out was that waiter's alone and set no result, so this finish is still the
    // first one.
    completion.finish(0);
    EXPECT_EQ(completion.result(), 0);
    EXPECT_EQ(completion.value(10ms), 0);
}

TEST(NativeWorkCompletion, OnlyTheFirstFinishCounts) {
    NativeWorkCompletion<int> completion(-25204);
    completion.finish(-25210);
    completion.finish(0);
    EXPECT_EQ(completion.result(), -25210);
    EXPECT_EQ(completion.value(1h), -25210);
    EXPECT_EQ(completion.waitForResult(platform::Deadline::never()), -25210);
}

TEST(NativeWorkCompletion, WaitersOnOtherThreadsAllLearnTheResult) {
    auto completion = std::make_shared<NativeWorkCompletion<int>>(-25204);
    std::vector<platform::Task<int>> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.push_back(platform::Task<int>::detached([completion] { return completion->value(1h); }));
    }
    auto blocking = platform::Task<std::optional<int>>::detached(
        [completion] { return completion->waitForResult(platform::Deadline::never()); });
    // Some tasks may not have queued yet. Those find the stored result when they arrive, so the
    // outcome is the same in either order.
    completion->finish(7);
    for (const auto& waiter : waiters) EXPECT_EQ(waiter.value(), 7);
    EXPECT_EQ(blocking.value(), 7);
    EXPECT_EQ(completion->waiterCount(), 0);
}

TEST(NativeWorkCompletion, ABlockingReaderGivesUpAtItsDeadline) {
    NativeWorkCompletion<int> completion(-25204);
    EXPECT_EQ(completion.waitForResult(platform::Deadline::after(10ms)), std::nullopt);
    // The reader's time-out is not stored as a result.
    EXPECT_EQ(completion.result(), std::nullopt);
}

TEST(NativeWorkCompletion, OnATestClockEachWaiterGivesUpWhenTheClockReachesItsOwnBound) {
    testing::ManualObserverWaitClock clock;
    auto completion = std::make_shared<NativeWorkCompletion<int>>(-25204);
    auto queued = platform::Task<int>::detached([&] { return completion->value(750ms, clock); });
    auto blocking = platform::Task<std::optional<int>>::detached(
        [&] { return completion->waitForResult(clock.deadlineAfter(2s), clock); });
    // Both alarms must be armed before the clock moves, since each task counts its bound from the
    // time it reads.
    ASSERT_TRUE(clock.waitForAlarmAt(clock.now() + 750ms));
    ASSERT_TRUE(clock.waitForAlarmAt(clock.now() + 2s));
    // A blocking reader is not counted as a waiter.
    EXPECT_EQ(completion->waiterCount(), 1);

    clock.advance(750ms);
    EXPECT_EQ(queued.value(), -25204);
    EXPECT_EQ(completion->waiterCount(), 0);
    EXPECT_FALSE(blocking.isFinished());
    // 750 ms and 1250 ms make the blocking reader's 2 s. Its alarm was unaffected by the queued
    // waiter giving up earlier.
    clock.advance(1250ms);
    EXPECT_EQ(blocking.value(), std::nullopt);
    // A result after every waiter gave up is still kept.
    completion->finish(0);
    EXPECT_EQ(completion->value(750ms, clock), 0);
}

} // namespace
} // namespace ulmark
