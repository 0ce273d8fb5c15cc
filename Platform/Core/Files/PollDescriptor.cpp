/*
 * Makes a single poll call and returns its result, taking errno on failure and the event bits
 * otherwise, so the other field stays 0.
 */
#include "Platform/Core/Files/PollDescriptor.hpp"

#include <poll.h>

#include <cerrno>

namespace platform::fs {

PollOutcome pollDescriptor(std::int32_t fd, std::int16_t events, std::int32_t timeoutMilliseconds) {
    pollfd watched{fd, events, 0};
    PollOutcome outcome;
    outcome.ready = ::poll(&watched, 1, timeoutMilliseconds);
    if (outcome.ready < 0) {
        outcome.errorNumber = errno;
    } else {
        outcome.returnedEvents = watched.revents;
    }
    return outcome;
}

} // namespace platform::fs
