#pragma once

#include <chrono>

namespace platform {

// Cooperative cancellation of the current task. Code outside any task is never cancelled.

// Whether the current task has been asked to stop.
bool isCancelled() noexcept;

// Throws CancellationError when the current task has been asked to stop.
void checkCancellation();

// Suspends the current task for `duration` (a suspension point: the caller's domain is released
// meanwhile). Throws CancellationError at once when the task is cancelled before or during the
// sleep. A zero or negative duration still suspends once, letting others into the domain.
void taskSleep(std::chrono::nanoseconds duration);

} // namespace platform
