#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/StateWaitClock.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopOperationDeadline.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXObservationWorkerPool.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaults.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionDeadline.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

namespace tovik::automation {

// Hard upper bounds on work that may block for as long as another application hangs. The
// caller suspends, never blocks: it gets the work's value or error, or
// CaptureError::detectionTimedOut(seconds) once the deadline passes, or CancellationError when
// its task is cancelled. Work left behind by a deadline runs to its end and its outcome is
// dropped.
class ElementDetectionTimeoutRunner {
public:
    ElementDetectionTimeoutRunner() = delete;

    // Decides the race for the operation that calls it: true when the caller will get the
    // operation's answer (neither the deadline nor the caller's cancellation can win any more),
    // false when something else has decided.
    using AnswerClaim = std::function<bool()>;

    using Clock = std::shared_ptr<const ElementDetectionClock>;

    // Races `operation`, run in the main domain (entered while the caller is suspended), against
    // the deadline, which the deadline of the request the caller serves (an instant of
    // `deadlineClock`) cuts short. When the deadline wins, the operation's task is cancelled; it
    // notices only at its own suspension points, and work that holds the main domain is not
    // pre-empted.
    template <typename F, typename R = std::invoke_result_t<F>>
    static R run(double seconds, F operation, Clock clock = platform::ReadBudgetClock::shared(),
                 const Clock& deadlineClock = platform::StateWaitClock::shared()) {
        const ElementDetectionClock::Instant start = clock->now();
        return runFrom(start, seconds, std::move(operation), std::move(clock), deadlineClock);
    }

    // The same with the deadline counted from `start`, an instant the caller read from `clock`
    // before the call: an operation that keeps a deadline of its own takes it from the same
    // instant and so never sees it later than the race does.
    template <typename F, typename R = std::invoke_result_t<F>>
    static R runFrom(ElementDetectionClock::Instant start, double seconds, F operation, Clock clock,
                     const Clock& deadlineClock = platform::StateWaitClock::shared()) {
        return runClaimingFrom(
            start, seconds, [operation = std::move(operation)](const AnswerClaim&) mutable { return operation(); },
            std::move(clock), deadlineClock);
    }

    // The same for an operation whose last step must happen only when the caller is answered
    // (a publication the caller would otherwise never hear of): it is handed the claim, asks it
    // before that step and leaves the step out when the claim is lost. An operation that never
    // asks is answered as by `runFrom`.
    template <typename F, typename R = std::invoke_result_t<F, const AnswerClaim&>>
    static R runClaimingFrom(ElementDetectionClock::Instant start, double seconds, F operation, Clock clock,
                             const Clock& deadlineClock = platform::StateWaitClock::shared()) {
        return ElementDetectionDeadline<R>::make(seconds, start, std::move(clock), deadlineClock)
            ->await([&operation](
                        const std::shared_ptr<DeadlineRace<R>>& race) -> std::optional<platform::Task<void>> {
                return platform::Task<void>::start([race, operation = std::move(operation)]() mutable {
                    platform::MainActor::run([&] {
                        if (!race->claimWork())
                            return;
                        bool claimed = false;
                        const AnswerClaim claim = [&race, &claimed] {
                            if (!claimed)
                                claimed = race->claimAnswer();
                            return claimed;
                        };
                        auto outcome = outcomeOf(operation, claim);
                        if (claimed)
                            race->answerClaimed(std::move(outcome));
                        else
                            race->complete(std::move(outcome));
                    });
                });
            });
    }

    // Runs the blocking `operation` on the worker lane of the target's process generation (the
    // start identity is read from the pid when none is given) and suspends the caller until it
    // answers, the deadline passes (or the request's, an instant of `deadlineClock`), or the
    // caller is cancelled. A lane that refuses the work
    // (its pending limit reached) answers `refusal` at once, the time-out when there is none,
    // and the work never runs. The
    // operation must hold only values and shared pointers; it sees the caller's desktop
    // operation deadline, the one task-local value a lane carries over. The lanes and the clock
    // default to the detached-read defaults of the moment of the call.
    template <typename F, typename R = std::invoke_result_t<F>>
    static R runDetached(std::int32_t targetProcessIdentifier,
                         std::optional<std::uint64_t> targetProcessStartIdentity, double seconds,
                         std::optional<std::int64_t> maximumPendingOperationCount, F operation,
                         AXObservationWorkerPool& pool = DetachedReadDefaults::pool(),
                         Clock clock = DetachedReadDefaults::clock(),
                         const Clock& deadlineClock = platform::StateWaitClock::shared(),
                         const std::exception_ptr& refusal = nullptr) {
        const std::optional<std::uint64_t> startIdentity =
            targetProcessStartIdentity ? targetProcessStartIdentity
                                       : SystemIdentityResolver::processStartIdentity(targetProcessIdentifier);
        // Work already on this lane is bounded by the wait of whoever put it there.
        if (pool.isRunningOn(targetProcessIdentifier, startIdentity))
            return operation();
        auto deadline = ElementDetectionDeadline<R>::make(seconds, std::move(clock), deadlineClock);
        auto shared = std::make_shared<F>(std::move(operation));
        const std::optional<platform::Deadline> operationDeadline = desktopOperationDeadline().get();
        return deadline->await(
            [&](const std::shared_ptr<DeadlineRace<R>>& race) -> std::optional<platform::Task<void>> {
                const bool admitted =
                    pool.enqueue(targetProcessIdentifier, startIdentity, maximumPendingOperationCount,
                                 [race, shared, operationDeadline]() -> std::function<void()> {
                                     if (!race->claimWork())
                                         return {};
                                     auto outcome = std::make_shared<typename DeadlineRace<R>::Outcome>(
                                         desktopOperationDeadline().withValue(
                                             operationDeadline, [&] { return outcomeOf(*shared); }));
                                     return [race, outcome] { race->complete(std::move(*outcome)); };
                                 });
                if (!admitted) {
                    if (refusal)
                        race->resume(refusal);
                    else
                        race->timeOut();
                }
                return std::nullopt;
            });
    }

    // Idle lanes retained by the shared pool.
    static std::int64_t retainedIdleLaneCount() { return AXObservationWorkerPool::shared().retainedIdleLaneCount(); }

private:
    template <typename F, typename... Args, typename R = std::invoke_result_t<F, Args...>>
    static typename DeadlineRace<R>::Outcome outcomeOf(F& operation, const Args&... arguments) {
        try {
            return operation(arguments...);
        } catch (...) {
            return platform::normalizeError(std::current_exception());
        }
    }
};

} // namespace tovik::automation
