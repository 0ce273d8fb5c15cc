#pragma once

#include <chrono>
#include <memory>

#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/ElementDetection/AXObservationWorkerPool.hpp"
#include "TovikAutomationKit/ElementDetection/DetachedReadDefaults.hpp"
#include "TovikAutomationKit/ElementDetection/ManualDetectionClock.hpp"

namespace tovik::automation::testing {

// For its life, the detached reads that take the defaults time out on a clock that stands still
// until the test moves it, and run on lanes of the test's own; at its end those lanes are drained
// (a read left behind finishes before the desktop it reads goes away) and the binding it replaced
// comes back. The clock stands a day ahead of the continuous clock, so that a deadline counted on
// it lies ahead as well for the synchronous reads that check it on the continuous clock.
//
// Declare it after the simulated desktop and its backends, so that it ends before them, and
// before any service that takes the defaults when it is made. Hangs are released before it ends.
class HeldDetachedReads {
public:
    static constexpr std::chrono::hours kLead{24};

    HeldDetachedReads()
        : clock_(aheadOfTheContinuousClock()), replaced_(DetachedReadDefaults::exchange({clock_, &pool_})) {}
    HeldDetachedReads(const HeldDetachedReads&) = delete;
    HeldDetachedReads& operator=(const HeldDetachedReads&) = delete;
    ~HeldDetachedReads() {
        drain();
        DetachedReadDefaults::exchange(replaced_);
    }

    // Waits until every read queued so far on the held lanes has finished.
    void drain() const { pool_.waitUntilIdle(); }

    // Moving it is how a test of a time-out passes a deadline.
    const std::shared_ptr<ManualDetectionClock>& clock() const { return clock_; }
    AXObservationWorkerPool& pool() { return pool_; }

private:
    static std::shared_ptr<ManualDetectionClock> aheadOfTheContinuousClock() {
        auto clock = std::make_shared<ManualDetectionClock>();
        const auto ahead = platform::ContinuousClock::now() + kLead;
        if (ahead > clock->now())
            clock->advance(ahead - clock->now());
        return clock;
    }

    AXObservationWorkerPool pool_;
    std::shared_ptr<ManualDetectionClock> clock_;
    DetachedReadDefaults::Binding replaced_;
};

} // namespace tovik::automation::testing
