#pragma once

#include <cstdint>

namespace platform::fs {

// What one `poll` of one descriptor answered.
struct PollOutcome {
    // poll's return value: 1 with events, 0 when the time-out passed first, -1 on failure.
    std::int32_t ready = 0;
    // The returned event bits (POLLIN, POLLOUT, POLLERR, POLLHUP, POLLNVAL, ...).
    std::int16_t returnedEvents = 0;
    // errno of a failed call (EINTR included: the caller decides whether to poll again).
    std::int32_t errorNumber = 0;
};

// One `poll` of `fd` for `events`, blocking at most `timeoutMilliseconds` (0: do not block).
// Callers that wait longer loop over it with their own deadline, so every blocking poll stays
// bounded and visible here.
PollOutcome pollDescriptor(std::int32_t fd, std::int16_t events, std::int32_t timeoutMilliseconds);

} // namespace platform::fs
