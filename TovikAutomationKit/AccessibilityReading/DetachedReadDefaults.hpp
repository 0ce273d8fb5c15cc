#pragma once

#include <memory>

#include "TovikAutomationKit/AccessibilityReading/AXObservationWorkerPool.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"

namespace tovik::automation {

// The clock on which a detached accessibility read times out, and the worker lanes it runs on,
// when its caller names neither: the platform's read-budget clock (`platform::ReadBudgetClock`:
// the continuous clock, unless a simulated desktop or a test holds it still) and the
// process-wide pool. Read at every call, from any thread. A test binds lanes of its own for a
// scope (`testing::HeldDetachedReads`), so that a read left behind by its test is drained before
// the desktop it reads goes away.
class DetachedReadDefaults {
public:
    DetachedReadDefaults() = delete;

    // `platform::ReadBudgetClock::shared()`: at every reading and every sleep, the clock bound at
    // that moment, so that the process-wide workers, made once, follow every binding.
    static const std::shared_ptr<const ElementDetectionClock>& clock();
    static AXObservationWorkerPool& pool();

    // Makes `pool` the default lanes and answers the ones it replaced. The pool must stay alive
    // until another one has replaced it.
    static AXObservationWorkerPool& exchange(AXObservationWorkerPool& pool);
};

} // namespace tovik::automation
