#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogOperationDeadline.hpp"
#include "TovikAutomationKit/ElementDetection/ElementDetectionTimeoutRunner.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

// One blocking accessibility read of one owner process, on that process generation's worker
// lane, under the operation's budget. At most one read of a generation may be pending: while a
// hung read still holds the lane, the next one times out at once. A result that lands after the
// budget is spent is dropped.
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
        std::optional<R> result;
        try {
            result.emplace(ElementDetectionTimeoutRunner::runDetached(
                owner.processIdentifier, owner.processStartIdentity, remaining, 1, std::move(job)));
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
        if (budget.deadline.hasPassed())
            throw TovikError::timeout(budget.operationName, budget.timeoutSeconds);
    }
};

} // namespace tovik::automation
