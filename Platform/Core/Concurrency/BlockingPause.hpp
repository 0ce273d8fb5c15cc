#pragma once

#include <chrono>

namespace platform {

// Blocks the calling thread for `duration` without leaving its domain: unlike a suspension
// point, nothing else enters the domain meanwhile. For pauses that belong inside one
// uninterruptible sequence (a key held down between its press and release). Not interrupted
// by cancellation; a zero or negative duration returns at once.
void blockingPause(std::chrono::nanoseconds duration);

} // namespace platform
