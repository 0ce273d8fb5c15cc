#pragma once

#include <chrono>
#include <functional>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Time.hpp"

namespace tovik::bridge {

// The one clock and the one sleeper every deadline, poll and delay of an agent run goes
// through, so a run can be driven step by step without waiting on real time.
struct TovikBridgeAgentExecutionClock {
    std::function<platform::ContinuousClock::time_point()> now = [] {
        return platform::ContinuousClock::now();
    };
    // Suspends the current task; throws CancellationError when the task is cancelled.
    std::function<void(std::chrono::nanoseconds)> sleep = [](std::chrono::nanoseconds duration) {
        platform::taskSleep(duration);
    };

    bool hasPassed(const platform::Deadline& deadline) const { return deadline.hasPassed(now()); }
};

} // namespace tovik::bridge
