#include "TovikAutomationKit/DetachedAccessibilityWorkers/DetachedAXWindowEnumerationCoordinator.hpp"

#include <optional>
#include <utility>

#include "TovikAutomationKit/DetachedAccessibilityWorkers/DetachedAXWindowEnumerationWorker.hpp"
#include "TovikAutomationKit/ElementDetection/DetachedDeadlineBudgets.hpp"
#include "TovikAutomationKit/ElementDetection/ElementDetectionTimeoutRunner.hpp"

namespace tovik::automation {

DetachedAXWindowEnumerationCoordinator::Operation DetachedAXWindowEnumerationCoordinator::defaultOperation() {
    return [](const DetachedAXWindowEnumerationRequest& request) { return DetachedAXWindowEnumerationWorker::enumerate(request); };
}

DetachedAXWindowEnumerationResult DetachedAXWindowEnumerationCoordinator::run(
    std::int32_t processIdentifier, std::uint64_t processStartIdentity, double timeoutSeconds,
    std::int64_t maximumWindowCount, Operation operation, AXObservationWorkerPool& pool,
    std::shared_ptr<const ElementDetectionClock> clock) {
    const DetachedDeadlineBudgets::WindowEnumerationBudget budget = DetachedDeadlineBudgets::windowEnumeration(timeoutSeconds);
    const DetachedAXWindowEnumerationRequest request{processIdentifier, processStartIdentity, budget.inner,
                                                     maximumWindowCount};
    return ElementDetectionTimeoutRunner::runDetached(
        processIdentifier, processStartIdentity, budget.outer, std::nullopt,
        [operation = std::move(operation), request] { return operation(request); }, pool, std::move(clock));
}

} // namespace tovik::automation
