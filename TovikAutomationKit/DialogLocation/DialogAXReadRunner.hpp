#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/TaskLocal.hpp"
#include "Platform/Desktop/ReadBudgetClock.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXActionRunner.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopOperationDeadline.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadClock.hpp"
#include "TovikAutomationKit/DialogLocation/DialogOperationDeadline.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaults.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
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
//
// On the lane the read sees its budget as the dialog operation's, and a read it makes in turn
// runs right there: it is already off the main actor, and its lane is the one it holds.
class DialogAXReadRunner {
public:
    DialogAXReadRunner() = delete;

    // How long the reads of one call may take when no dialog operation bounds them: the dialog
    // operations that bind no deadline of their own (find, click, dismiss and list) still end
    // when an application does not answer.
    static constexpr double kUnboundReadSeconds = 20;

    // `operation` holds only values (element references travel as `DialogAXReadIdentity`).
    template <typename F, typename R = std::invoke_result_t<F&>>
    static R run(const ApplicationProcessIdentity& owner, const DialogOperationDeadline& budget,
                 F operation) {
        return run(owner.processIdentifier, std::optional<std::uint64_t>(owner.processStartIdentity), budget,
                   std::move(operation));
    }

    // The same for the generation of `pid` the lanes read when none is given.
    template <typename F, typename R = std::invoke_result_t<F&>>
    static R run(std::int32_t pid, std::optional<std::uint64_t> startIdentity,
                 const DialogOperationDeadline& budget, F operation) {
        platform::checkCancellation();
        throwIfSpent(budget);
        if (onReadLane())
            return operation();
        const double remaining = budget.remainingSeconds();
        auto job = [budget, operation = std::move(operation)]() mutable -> R {
            return readLaneBinding().withValue(true, [&]() -> R {
                return DialogOperationDeadline::withCurrent(budget, [&]() -> R {
                    throwIfSpent(budget);
                    return operation();
                });
            });
        };
        const auto clock =
            DetachedReadClock::bounded(DetachedReadClock::boundedByOperation(DetachedReadDefaults::clock()),
                                       budget.deadline, budget.clock);
        std::optional<R> result;
        try {
            result.emplace(ElementDetectionTimeoutRunner::runDetached(pid, startIdentity, remaining, 1,
                                                                      std::move(job),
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

    // `offMainActor` for reads made through `holder`, which reaches them as their argument and
    // stays alive (by its own shared pointer) while a body left behind on its lane still runs.
    template <typename T, typename F, typename R = std::invoke_result_t<F&, const T&>>
    static R offMainActorKeeping(std::int32_t pid, const T& holder, F reads) {
        if (pid < 1 || !platform::MainActor::isCurrent())
            return reads(holder);
        return offMainActor(pid, [kept = holder.shared_from_this(), reads = std::move(reads)]() mutable {
            return reads(*kept);
        });
    }

    // Runs `reads` on the read lane of process `pid` when called on the main actor, under the
    // dialog operation's budget or, outside one, `unboundBudget`; anywhere else (on a lane, or a
    // thread outside every domain) right where it is called, since no domain waits on it there.
    // An element of no process (the system-wide one) is read where it is asked for as well.
    // Once asked for, the reads (or a change: a value written, an action performed) are waited
    // for until they answer or the budget ends, whatever becomes of the caller meanwhile, as they
    // were when made inline: a caller cancelled during them still learns what they answered, and
    // what a cancellation means is decided where it is looked at.
    template <typename F, typename R = std::invoke_result_t<F&>>
    static R offMainActor(std::int32_t pid, F reads) {
        if (pid < 1 || !platform::MainActor::isCurrent())
            return reads();
        const std::optional<DialogOperationDeadline> bound = DialogOperationDeadline::current();
        const DialogOperationDeadline budget = bound ? *bound : unboundBudget(pid);
        const std::optional<platform::Deadline> request = desktopOperationDeadline().get();
        return platform::Task<R>::detached([pid, budget, request, reads = std::move(reads)]() mutable -> R {
                   return desktopOperationDeadline().withValue(
                       request, [&]() -> R { return run(pid, std::nullopt, budget, std::move(reads)); });
               })
            .value();
    }

    // `kUnboundReadSeconds` on the read-budget clock, named for the application by what the
    // process seam says of it, never by asking the application itself.
    static DialogOperationDeadline unboundBudget(std::int32_t pid) {
        const std::string application =
            DetachedAXActionRunner::applicationName(DetachedAXActionRunner::CallTarget{pid, std::nullopt});
        return DialogOperationDeadline::bounded(kUnboundReadSeconds, "dialog reads of " + application,
                                                platform::ReadBudgetClock::shared());
    }

    // Whether the calling thread runs a dialog read on its lane.
    static bool onReadLane() { return readLaneBinding().get(); }

    static void throwIfSpent(const DialogOperationDeadline& budget) {
        if (budget.hasPassed())
            throw TovikError::timeout(budget.operationName, budget.timeoutSeconds);
    }

private:
    static const platform::TaskLocal<bool>& readLaneBinding() {
        static const auto* const binding = new platform::TaskLocal<bool>(false);
        return *binding;
    }
};

} // namespace tovik::automation
