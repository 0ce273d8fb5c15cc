#pragma once

#include <chrono>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/StateWaitClock.hpp"

namespace tovik::bridge {

// The two instants of one request the host serves, counted with the host's request time-out from
// the moment its connection is taken up, on the clock a request's own deadline keeps (real time,
// StateWaitClock). `request` is when its client stops waiting: the client's own wait, of the same
// length, began as it connected, a moment earlier. `answer`, a little before, is when the host
// must have its answer ready: the peer's checks, the waits for a permit and the desktop work the
// request asks for all end by then, so that the answer, still to be encoded, signed and written,
// reaches a client that is still waiting. A host that worked until its own time-out would answer
// a client that had just given up, and its time-out, with the retry safety it carries, would be
// lost.
struct TovikBridgeRequestDeadline {
    using TimePoint = platform::StateWaitClock::Instant;

    platform::Deadline request;
    platform::Deadline answer;

    // What the answer keeps of the request time-out: a tenth of it, at most 2.5 seconds; nothing
    // of a time-out that is not a positive number.
    static std::chrono::nanoseconds answerReserve(double requestTimeoutSec);
    // The two instants of a request taken up at `start`. A time-out too large for the clock never
    // passes, and neither then does the answer's.
    static TovikBridgeRequestDeadline startingAt(double requestTimeoutSec,
                                                 TimePoint start = platform::StateWaitClock::now());

    // Seconds left until the answer's deadline at `now`; zero once it has passed.
    double secondsLeftForAnswer(TimePoint now = platform::StateWaitClock::now()) const;
};

} // namespace tovik::bridge
