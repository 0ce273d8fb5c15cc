#include "Ulmark/AccessibilityObserversAndNotifications/AXGlobalObserverRetryPolicy.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"

namespace ulmark {
namespace {

using namespace std::chrono_literals;

// Runs `sleep(beforeAttempt)` in a task that is cancelled before the sleep starts; answers
// whether the sleep threw the cancellation error.
bool sleepThrowsWhenAlreadyCancelled(std::int64_t beforeAttempt) {
    auto go = platform::OneShot<bool>::make();
    auto task = platform::Task<bool>::detached([go, beforeAttempt] {
        go->wait(platform::Deadline::never());
        try {
            AXGlobalObserverRetryPolicy::sleep(beforeAttempt);
        } catch (const platform::CancellationError&) {
            return true;
        }
        return false;
    });
    task.cancel();
    go->deliver(true);
    return task.value();
}

TEST(AXGlobalObserverRetryPolicyTest, WaitsGrowFourfoldOverThreeRetries) {
    ASSERT_EQ(AXGlobalObserverRetryPolicy::delays.size(), 3u);
    EXPECT_EQ(AXGlobalObserverRetryPolicy::delays[0], 500ms);
    EXPECT_EQ(AXGlobalObserverRetryPolicy::delays[1], 2s);
    EXPECT_EQ(AXGlobalObserverRetryPolicy::delays[2], 8s);
}

TEST(AXGlobalObserverRetryPolicyTest, OnlyRetryAttemptsWaitAndNoticeCancellation) {
    for (const std::int64_t attempt : {1, 2, 3}) {
        EXPECT_TRUE(sleepThrowsWhenAlreadyCancelled(attempt)) << attempt;
    }
    // Attempts without a delay return at once and never look at cancellation.
    for (const std::int64_t attempt : {-1, 0, 4, 100}) {
        EXPECT_FALSE(sleepThrowsWhenAlreadyCancelled(attempt)) << attempt;
    }
}

TEST(AXGlobalObserverRetryPolicyTest, CancellationEndsAWaitInProgress) {
    auto started = platform::OneShot<bool>::make();
    auto task = platform::Task<bool>::detached([started] {
        started->deliver(true);
        const std::int64_t longestWait = 3;
        try {
            AXGlobalObserverRetryPolicy::sleep(longestWait);
        } catch (const platform::CancellationError&) {
            return true;
        }
        return false;
    });
    started->wait(platform::Deadline::never());
    task.cancel();
    EXPECT_TRUE(task.value());
}

} // namespace
} // namespace ulmark
