/*
 * Checks the gate in both orders: opened before the wait, and waited on by a detached task first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/ObserverAsyncStartGate.hpp"

namespace ulmark {
namespace {

using namespace std::chrono_literals;

TEST(ObserverAsyncStartGate, AnOpenGateLetsItsWaiterThroughAtOnce) {
    ObserverAsyncStartGate gate;
    gate.open();
    gate.open();
    EXPECT_TRUE(gate.isOpen());
    // Would block for good if the early opening were lost.
    gate.wait();
}

TEST(ObserverAsyncStartGate, AWaitingTaskGoesOnOnlyOnceTheGateOpens) {
    // Shared with the task, which may still be waiting when a failed test returns.
    auto gate = std::make_shared<ObserverAsyncStartGate>();
    auto launched = platform::Task<void>::detached([gate] { gate->wait(); });
    // This wait has to run out; the 10 s below is only an upper bound for slow machines.
    EXPECT_FALSE(launched.waitUntil(platform::Deadline::after(20ms)));
    gate->open();
    EXPECT_TRUE(launched.waitUntil(platform::Deadline::after(10s)));
}

} // namespace
} // namespace ulmark
