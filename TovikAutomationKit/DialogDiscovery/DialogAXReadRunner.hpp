#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/DetachedAccessibilityWorkers/DetachedReadClock.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogOperationDeadline.hpp"
#include "TovikAutomationKit/ElementDetection/DetachedReadDefaults.hpp"
#include "TovikAutomationKit/ElementDetection/ElementDetectionTimeoutRunner.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

// One blocking accessibility read of one owner process, on that process generation's worker
// lane, under the operation's budget. At most one read of a generation may be pending: while a
// hung read still holds the lane, the next one times out at once. The read's own budget, what is
// left of the operation's, is a budget on the application's answer, counted on the read-budget
// clock; it is raced against the operation's deadline on the operation's clock and against the
// request's, so a read that a held clock keeps from timing out still ends with its operation. A
// result that lands after the budget is spent is dropped.
class DialogAXReadRunner {
public:
    DialogAXReadRunner() = delete;

    // `operation` holds only values (element references travel as `DialogAXReadIdentity`).
    template <typename F, typename R = std::invoke_result_t<F&>>
    static R run(const ApplicationProcessIdentity& owner, const DialogOperationDeadline& budget,
                 F operation) {
        platform::checkCancellation();
        throwIfSpent(budget);
        const double remaining = budget.remainingSeconds();
        auto job = [budget, operation = std::move(operation)]() mutable -> R {
            throwIfSpent(budget);
            return operation();
        };
        const auto clock =
            DetachedReadClock::bounded(DetachedReadClock::boundedByOperation(DetachedReadDefaults::clock()),
                                       budget.deadline, budget.clock);
        std::optional<R> result;
        try {
            result.emplace(ElementDetectionTimeoutRunner::runDetached(
                owner.processIdentifier, owner.processStartIdentity, remaining, 1, std::move(job),
                DetachedReadDefaults::pool(), clock));
        } catch (const CaptureError& error) {
            if (error.is<CaptureError::DetectionTimedOut>())
                throw TovikError::timeout(budget.operationName, budget.timeoutSeconds);
            throw;
        }
        platform::checkCancellation();
        throwIfSpent(budget);
        return *std::move(result);
    }

    static void throwIfSpent(const DialogOperationDeadline& budget) {
        if (budget.hasPassed())
            throw TovikError::timeout(budget.operationName, budget.timeoutSeconds);
    }
};

} // namespace tovik::automation
