#pragma once

#include <memory>

#include "TovikAutomationKit/AccessibilityReading/DetachedAXWindowEnumerationRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetachedAXWindowEnumerationResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"

namespace tovik::automation {

// Reads one application's accessibility windows within a budget of its own. Blocking: call it
// only on a worker lane. Holds no state between calls and touches only the elements it obtains.
class DetachedAXWindowEnumerationWorker {
public:
    DetachedAXWindowEnumerationWorker() = delete;

    // Checks the process generation before and after the reads, and throws
    // TovikError::snapshotStale when it changed or cannot be read; every other trouble (the
    // deadline, unreadable attributes, another process's windows) shows only in the result.
    // Every call that waits on the application runs under a messaging time-out of the time left,
    // held to 0.001…0.2 seconds. `clock` is the continuous clock outside tests.
    static DetachedAXWindowEnumerationResult enumerate(
        const DetachedAXWindowEnumerationRequest& request,
        const std::shared_ptr<const ElementDetectionClock>& clock = platform::ReadBudgetClock::shared());
};

} // namespace tovik::automation
