#pragma once

#include <memory>

#include "Platform/Core/Concurrency/DeadlineClock.hpp"

namespace platform {

// The clock every wait that pauses for the desktop to change state is counted on (an
// activation, launch readiness, a quit, a hide, a window reaching its bounds, a tool's time-out,
// a pointer hold), and with them a request's own deadline, which bounds how long its client
// waits: the continuous clock, under every binding of ReadBudgetClock, so that such a wait ends
// at its stated time on a host whose reads stand still as on any other. A wait that a test must
// drive takes a clock injected in its place.
class StateWaitClock {
public:
    using Instant = DeadlineClock::Instant;

    StateWaitClock() = delete;

    // The continuous clock; never destroyed.
    static const std::shared_ptr<const DeadlineClock>& shared() { return DeadlineClock::continuous(); }
    // `shared()->now()`, for waits that take a reading function.
    static Instant now() { return ContinuousClock::now(); }
};

} // namespace platform
