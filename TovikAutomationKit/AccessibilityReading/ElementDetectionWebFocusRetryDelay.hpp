#pragma once

#include <cstdint>

// The pause between a web-area press and the next read of the window, so the web content has
// time to expose its fields.
namespace tovik::automation::ElementDetectionWebFocusRetryDelay {

// Suspends the calling task (its domain is released meanwhile) for `nanoseconds`: false when
// the task was cancelled before, during or right after the pause, true otherwise.
bool wait(std::uint64_t nanoseconds);

} // namespace tovik::automation::ElementDetectionWebFocusRetryDelay
