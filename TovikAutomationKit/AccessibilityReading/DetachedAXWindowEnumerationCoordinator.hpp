#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "TovikAutomationKit/AccessibilityReading/DetachedAXWindowEnumerationRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetachedAXWindowEnumerationResult.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXObservationWorkerPool.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaults.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"

namespace tovik::automation {

// The asynchronous entry of the window enumeration: a hard outer deadline for the caller and a
// slightly shorter budget for the blocking worker, so that the worker normally returns its
// partial results before the caller gives up on it.
class DetachedAXWindowEnumerationCoordinator {
public:
    DetachedAXWindowEnumerationCoordinator() = delete;

    using Operation = std::function<DetachedAXWindowEnumerationResult(const DetachedAXWindowEnumerationRequest&)>;

    // The worker's `enumerate`, its budget on the read-budget clock cut short by the deadline of
    // the desktop operation its lane runs it for, on `deadlineClock`: past that, what it has read
    // is all it answers.
    static Operation defaultOperation(
        std::shared_ptr<const ElementDetectionClock> deadlineClock = platform::StateWaitClock::shared());

    // Runs `operation` on the lane of the process generation and suspends the caller until it
    // answers. Fails with CaptureError::detectionTimedOut(outer seconds) for an infinite time-out
    // (before anything runs), at the outer deadline (counted on `clock`) or the deadline of the
    // desktop operation the caller runs for (on `deadlineClock`), whichever comes first, or when
    // the lane refuses the work; with CancellationError when the calling task is cancelled;
    // otherwise passes the operation's result or error through. An abandoned worker runs on to
    // its end on its lane.
    static DetachedAXWindowEnumerationResult
    run(std::int32_t processIdentifier, std::uint64_t processStartIdentity, double timeoutSeconds,
        std::int64_t maximumWindowCount, Operation operation = defaultOperation(),
        AXObservationWorkerPool& pool = DetachedReadDefaults::pool(),
        std::shared_ptr<const ElementDetectionClock> clock = DetachedReadDefaults::clock(),
        const std::shared_ptr<const ElementDetectionClock>& deadlineClock =
            platform::StateWaitClock::shared());
};

} // namespace tovik::automation
