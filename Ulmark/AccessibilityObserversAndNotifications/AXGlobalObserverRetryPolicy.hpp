#pragma once

#include <array>
#include <chrono>
#include <cstdint>

namespace ulmark {

// How long a global watcher waits before registering a process again after a failure: three
// retries, each waiting four times longer than the one before.
struct AXGlobalObserverRetryPolicy {
    AXGlobalObserverRetryPolicy() = delete;

    // The waits before attempts 1, 2 and 3.
    static constexpr std::array<std::chrono::milliseconds, 3> delays = {
        std::chrono::milliseconds(500), std::chrono::milliseconds(2000), std::chrono::milliseconds(8000)};

    // Waits the delay of `attempt` on the continuous clock without holding the caller's domain;
    // any attempt without a delay returns at once. Throws CancellationError when the current
    // task is cancelled before or during the wait.
    static void sleep(std::int64_t beforeAttempt);
};

} // namespace ulmark
