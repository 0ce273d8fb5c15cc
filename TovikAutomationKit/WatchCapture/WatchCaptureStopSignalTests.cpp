/*
 * Runs waiters as tasks on a signal and checks both ways out of wait(): a request, after which
 * isRequested() is true, and a cancellation, after which it is still false.
 */
#include "TovikAutomationKit/WatchCapture/WatchCaptureStopSignal.hpp"

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Task.hpp"

namespace tovik::automation {
namespace {

TEST(WatchCaptureStopSignalTest, ARequestWakesEveryWaiterAndStaysInForce) {
    WatchCaptureStopSignal signal;
    auto first = platform::Task<bool>::start([&] {
        signal.wait();
        return signal.isRequested();
    });
    auto second = platform::Task<bool>::start([&] {
        signal.wait();
        return signal.isRequested();
    });
    // Holds whether or not the task has reached wait() yet, since nothing has been requested.
    EXPECT_FALSE(first.isFinished());
    signal.request();
    signal.request();
    EXPECT_TRUE(first.value());
    EXPECT_TRUE(second.value());
    // Requested for good: a later wait returns at once.
    signal.wait();
    EXPECT_TRUE(signal.isRequested());
}

TEST(WatchCaptureStopSignalTest, ACancelledWaiterReturnsWithoutAStopAndIsNotWokenAgain) {
    WatchCaptureStopSignal signal;
    auto waiting = platform::Task<bool>::start([&] {
        signal.wait();
        return signal.isRequested();
    });
    // May land before or after the waiter registers; wait() covers both, by its isCancelled()
    // check or by catching the CancellationError.
    waiting.cancel();
    EXPECT_FALSE(waiting.value());
    signal.request();
    EXPECT_TRUE(signal.isRequested());
    // A waiter that is no longer there is simply not found.
    signal.cancelWait(platform::UUID::random());
}

} // namespace
} // namespace tovik::automation
