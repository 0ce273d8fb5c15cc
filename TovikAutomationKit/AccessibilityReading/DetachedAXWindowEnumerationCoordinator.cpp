#include "TovikAutomationKit/AccessibilityReading/DetachedAXWindowEnumerationCoordinator.hpp"

#include <optional>
#include <utility>

#include "TovikAutomationKit/AccessibilityReading/DetachedAXWindowEnumerationWorker.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadClock.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedDeadlineBudgets.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"

namespace tovik::automation {

DetachedAXWindowEnumerationCoordinator::Operation DetachedAXWindowEnumerationCoordinator::defaultOperation(
    std::shared_ptr<const ElementDetectionClock> deadlineClock) {
    return [deadlineClock = std::move(deadlineClock)](const DetachedAXWindowEnumerationRequest& request) {
        return DetachedAXWindowEnumerationWorker::enumerate(
            request,
            DetachedReadClock::boundedByOperation(platform::ReadBudgetClock::shared(), deadlineClock));
    };
}

DetachedAXWindowEnumerationResult DetachedAXWindowEnumerationCoordinator::run(
    std::int32_t processIdentifier, std::uint64_t processStartIdentity, double timeoutSeconds,
    std::int64_t maximumWindowCount, Operation operation, AXObservationWorkerPool& pool,
    std::shared_ptr<const ElementDetectionClock> clock,
    const std::shared_ptr<const ElementDetectionClock>& deadlineClock) {
    const DetachedDeadlineBudgets::WindowEnumerationBudget budget = DetachedDeadlineBudgets::windowEnumeration(timeoutSeconds);
    const DetachedAXWindowEnumerationRequest request{processIdentifier, processStartIdentity, budget.inner,
                                                     maximumWindowCount};
    return ElementDetectionTimeoutRunner::runDetached(
        processIdentifier, processStartIdentity, budget.outer, std::nullopt,
        [operation = std::move(operation), request] { return operation(request); }, pool,
        DetachedReadClock::boundedByOperation(std::move(clock), deadlineClock));
}

} // namespace tovik::automation
