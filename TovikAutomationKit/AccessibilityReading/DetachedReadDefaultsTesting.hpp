#pragma once

#include <memory>

#include "Platform/Core/Concurrency/ManualDeadlineClock.hpp"
#include "Platform/Desktop/ReadBudgetClock.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXObservationWorkerPool.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaults.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"

namespace tovik::automation::testing {

// For its life, the budgets on the platform's answers (platform::ReadBudgetClock) are counted on
// a clock that stands still until the test moves it, whatever the backends name, and the
// detached reads that take the defaults run on lanes of the test's own; at its end those lanes
// are drained (a read left behind finishes before the desktop it reads goes away) and the clock
// and lanes it replaced come back. The clock stands a day ahead of the continuous clock, so that
// a deadline counted on it lies ahead as well for the synchronous reads that check it on the
// continuous clock.
//
// A simulated desktop's backends hold the reads still already; a fixture on one declares this
// for the drain, or to move the clock itself. Declare it after the simulated desktop and its
// backends, so that it ends before them, and before any service that takes the lanes when it is
// made. Hangs are released before it ends.
class HeldDetachedReads {
public:
    static constexpr auto kLead = platform::ManualDeadlineClock::kLead;

    HeldDetachedReads()
        : clock_(platform::ManualDeadlineClock::aheadOfTheContinuousClock()),
          replacedClock_(platform::ReadBudgetClock::exchange(clock_)),
          replacedPool_(&DetachedReadDefaults::exchange(pool_)) {}
    HeldDetachedReads(const HeldDetachedReads&) = delete;
    HeldDetachedReads& operator=(const HeldDetachedReads&) = delete;
    ~HeldDetachedReads() {
        drain();
        DetachedReadDefaults::exchange(*replacedPool_);
        platform::ReadBudgetClock::exchange(replacedClock_);
    }

    // Waits until every read queued so far on the held lanes has finished.
    void drain() const { pool_.waitUntilIdle(); }

    // Moving it is how a test of a time-out passes a deadline.
    const std::shared_ptr<ManualDetectionClock>& clock() const { return clock_; }
    AXObservationWorkerPool& pool() { return pool_; }

private:
    AXObservationWorkerPool pool_;
    std::shared_ptr<ManualDetectionClock> clock_;
    std::shared_ptr<const ElementDetectionClock> replacedClock_;
    AXObservationWorkerPool* replacedPool_;
};

} // namespace tovik::automation::testing
