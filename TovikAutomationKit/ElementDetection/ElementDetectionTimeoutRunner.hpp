#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/ElementDetection/AXObservationWorkerPool.hpp"
#include "TovikAutomationKit/ElementDetection/ElementDetectionDeadline.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SystemIdentityResolver.hpp"

namespace tovik::automation {

// Hard upper bounds on work that may block for as long as another application hangs. The
// caller suspends, never blocks: it gets the work's value or error, or
// CaptureError::detectionTimedOut(seconds) once the deadline passes, or CancellationError when
// its task is cancelled. Work left behind by a deadline runs to its end and its outcome is
// dropped.
class ElementDetectionTimeoutRunner {
public:
    ElementDetectionTimeoutRunner() = delete;

    // Races `operation`, run in the main domain (entered while the caller is suspended), against
    // the deadline. When the deadline wins, the operation's task is cancelled; it notices only
    // at its own suspension points, and work that holds the main domain is not pre-empted.
    template <typename F, typename R = std::invoke_result_t<F>>
    static R run(double seconds, F operation,
                 std::shared_ptr<const ElementDetectionClock> clock = ElementDetectionClock::continuous()) {
        // Plain names, not a structured binding: closures capture them, which clang 14 refuses
        // for bindings.
        auto race = arm<R>(seconds, std::move(clock));
        auto deadline = race.deadline;
        auto continuation = race.continuation;
        auto work = platform::Task<void>::start([deadline, operation = std::move(operation)]() mutable {
            platform::MainActor::run([&] {
                if (!deadline->claimWork())
                    return;
                deadline->complete(outcomeOf(operation));
            });
        });
        deadline->setTasks(work, startTimer(deadline));
        return awaitOutcome(*deadline, *continuation);
    }

    // Runs the blocking `operation` on the worker lane of the target's process generation (the
    // start identity is read from the pid when none is given) and suspends the caller until it
    // answers, the deadline passes, or the caller is cancelled. A lane that refuses the work
    // (its pending limit reached) answers the time-out at once and the work never runs. The
    // operation must hold only values and shared pointers.
    template <typename F, typename R = std::invoke_result_t<F>>
    static R runDetached(std::int32_t targetProcessIdentifier, std::optional<std::uint64_t> targetProcessStartIdentity,
                         double seconds, std::optional<std::int64_t> maximumPendingOperationCount, F operation,
                         AXObservationWorkerPool& pool = AXObservationWorkerPool::shared(),
                         std::shared_ptr<const ElementDetectionClock> clock = ElementDetectionClock::continuous()) {
        // Plain names, not a structured binding: closures capture them, which clang 14 refuses
        // for bindings.
        auto race = arm<R>(seconds, std::move(clock));
        auto deadline = race.deadline;
        auto continuation = race.continuation;
        deadline->setTasks(std::nullopt, startTimer(deadline));
        const std::optional<std::uint64_t> startIdentity =
            targetProcessStartIdentity ? targetProcessStartIdentity
                                       : SystemIdentityResolver::processStartIdentity(targetProcessIdentifier);
        auto shared = std::make_shared<F>(std::move(operation));
        const bool admitted = pool.enqueue(targetProcessIdentifier, startIdentity, maximumPendingOperationCount,
                                           [deadline, shared]() -> std::function<void()> {
                                               if (!deadline->claimWork())
                                                   return {};
                                               auto outcome = std::make_shared<typename ElementDetectionDeadline<R>::Outcome>(
                                                   outcomeOf(*shared));
                                               return [deadline, outcome] { deadline->complete(std::move(*outcome)); };
                                           });
        if (!admitted)
            deadline->timeOut();
        return awaitOutcome(*deadline, *continuation);
    }

    // Idle lanes retained by the shared pool.
    static std::int64_t retainedIdleLaneCount() { return AXObservationWorkerPool::shared().retainedIdleLaneCount(); }

private:
    template <typename R> struct Race {
        std::shared_ptr<ElementDetectionDeadline<R>> deadline;
        std::shared_ptr<platform::OneShot<R>> continuation;
    };

    // The deadline (a refused time-out throws here, before anything starts) with the caller
    // installed; a caller already cancelled finds the race decided.
    template <typename R> static Race<R> arm(double seconds, std::shared_ptr<const ElementDetectionClock> clock) {
        Race<R> race{ElementDetectionDeadline<R>::make(seconds, std::move(clock)), platform::OneShot<R>::make()};
        if (platform::isCancelled())
            race.deadline->cancel();
        race.deadline->install(race.continuation);
        return race;
    }

    template <typename F, typename R = std::invoke_result_t<F>>
    static typename ElementDetectionDeadline<R>::Outcome outcomeOf(F& operation) {
        try {
            return operation();
        } catch (...) {
            return platform::normalizeError(std::current_exception());
        }
    }

    template <typename R> static platform::Task<void> startTimer(const std::shared_ptr<ElementDetectionDeadline<R>>& deadline) {
        return platform::Task<void>::detached([deadline] {
            try {
                deadline->waitForDeadline();
            } catch (const platform::CancellationError&) {
                return;
            }
            deadline->timeOut();
        });
    }

    // The caller's suspension; its cancellation decides the race as a cancellation unless
    // something else decided it first.
    template <typename R>
    static R awaitOutcome(ElementDetectionDeadline<R>& deadline, platform::OneShot<R>& continuation) {
        try {
            continuation.waitForDelivery(platform::Deadline::never());
        } catch (const platform::CancellationError&) {
            deadline.cancel();
        }
        return continuation.wait();
    }
};

} // namespace tovik::automation
