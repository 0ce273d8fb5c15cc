#pragma once

#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/Core/Concurrency/Actor.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/StateWaitClock.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Enum.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadClock.hpp"
#include "TovikAutomationKit/AccessibilityReading/DeadlineRace.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRServiceError.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"

namespace tovik::automation {

// The race of one recognition job against its deadline and its caller's cancellation: the
// project's deadline race, decided by the first of them. The job's own answer stands even when
// it comes at the deadline.
template <typename T> using OCRExecutionRace = DeadlineRace<T>;

// Keeps text recognition single-flight in the process and bounds how long a caller waits. Every
// job holds the one lease from before it starts until it really returns; the caller is answered
// by the job, by CaptureError::detectionTimedOut(seconds) at the deadline, or by
// CancellationError at once when its task is cancelled. A job abandoned while it runs (its
// caller answered by a time-out or a cancellation) is asked to cancel and quarantines the lease
// until it returns: every request meanwhile fails at once rather than start a second recogniser
// beside the runaway one.
//
// The budget is one on an answer from the platform, counted on the injected clock (the
// read-budget clock, which a simulated desktop and a held host keep still); the request the
// caller serves has a deadline of its own in real time (desktopOperationDeadline, an instant of
// the deadline clock), past which nobody waits for the text. So the wait for the lease and the
// job also end at that deadline, each judged on the clock it was counted on, with the same
// time-out.
//
// Lease state lives in the coordinator's own domain; a job runs on a detached task of its own,
// never in that domain. Waiting callers poll the lease every 10 ms with suspensions on the
// injected clock, holding no thread and leaving the domain free between polls.
class OCRExecutionCoordinator : public std::enable_shared_from_this<OCRExecutionCoordinator> {
public:
    using Clock = std::shared_ptr<const ElementDetectionClock>;

#define TOVIK_OCR_LEASE_PHASE_CASES(X) X(acquiring, "acquiring") X(running, "running") X(quarantined, "quarantined")
    PLATFORM_NESTED_ENUM(LeasePhase, TOVIK_OCR_LEASE_PHASE_CASES)
#undef TOVIK_OCR_LEASE_PHASE_CASES

    struct Lease {
        platform::UUID id;
        LeasePhase phase = LeasePhase::acquiring;
        bool operator==(const Lease&) const = default;
    };

    explicit OCRExecutionCoordinator(Clock clock = platform::ReadBudgetClock::shared(),
                                     Clock deadlineClock = platform::StateWaitClock::shared());
    static std::shared_ptr<OCRExecutionCoordinator> make(Clock clock = platform::ReadBudgetClock::shared(),
                                                         Clock deadlineClock = platform::StateWaitClock::shared());

    OCRExecutionCoordinator(const OCRExecutionCoordinator&) = delete;
    OCRExecutionCoordinator& operator=(const OCRExecutionCoordinator&) = delete;

    // Runs `operation` under the lease within `seconds` (the wait for the lease included) and
    // answers its value or rethrows its error. A budget that is not finite or not above zero is
    // refused with CaptureError::detectionTimedOut(seconds) before any lease is taken; one beyond
    // what the clock can count is held to the clock's range. The time-out always carries
    // `seconds`. While the lease is quarantined, fails at once with OCRServiceError::incomplete
    // "OCR unavailable while a timed-out or cancelled Vision operation is still finishing". The
    // operation runs on a detached task: it sees none of the caller's task-local values.
    template <typename F, typename T = std::invoke_result_t<F&>> T run(double seconds, F operation) {
        static_assert(!std::is_void_v<T>, "a recognition job answers a value");
        auto value = std::make_shared<std::optional<T>>();
        runStored(seconds, [value, operation = std::move(operation)]() mutable { value->emplace(operation()); });
        return std::move(**value);
    }

    // The lease as it stands now.
    std::optional<Lease> activeLease() const;

    // Suspends until no lease is held; what a test's teardown waits for after letting its hung
    // jobs go.
    void waitUntilIdle();

private:
    using Instant = ElementDetectionClock::Instant;
    using Race = OCRExecutionRace<std::monostate>;

    static constexpr std::chrono::milliseconds kLeasePollInterval{10};

    // The whole call, the job keeping its own value.
    void runStored(double seconds, std::function<void()> operation);
    // The operation task: the job, unless the race was decided before it could start.
    void operate(const platform::UUID& id, const std::shared_ptr<Race>& race, std::function<void()>& operation);

    platform::UUID reserveLease(const Clock& clock, Instant deadline, double timeoutSeconds);
    void markRunning(const platform::UUID& id);
    void quarantine(const platform::UUID& id);
    void release(const platform::UUID& id);

    const Clock clock_;
    const Clock deadlineClock_;
    mutable platform::Actor actor_;
    std::optional<Lease> activeLease_;
    std::vector<std::shared_ptr<platform::OneShot<bool>>> idleWaiters_;
};

inline OCRExecutionCoordinator::OCRExecutionCoordinator(Clock clock, Clock deadlineClock)
    : clock_(std::move(clock)), deadlineClock_(std::move(deadlineClock)) {}

inline std::shared_ptr<OCRExecutionCoordinator> OCRExecutionCoordinator::make(Clock clock, Clock deadlineClock) {
    return std::make_shared<OCRExecutionCoordinator>(std::move(clock), std::move(deadlineClock));
}

inline std::optional<OCRExecutionCoordinator::Lease> OCRExecutionCoordinator::activeLease() const {
    return actor_.run([&] { return activeLease_; });
}

inline void OCRExecutionCoordinator::waitUntilIdle() {
    const auto idle = platform::OneShot<bool>::make();
    const bool isIdle = actor_.run([&] {
        if (!activeLease_)
            return true;
        idleWaiters_.push_back(idle);
        return false;
    });
    if (!isIdle)
        idle->wait();
}

inline void OCRExecutionCoordinator::runStored(double seconds, std::function<void()> operation) {
    if (!(seconds > 0) || !std::isfinite(seconds))
        throw CaptureError::detectionTimedOut(seconds);
    // Cut short here, in the caller's task, where the request's deadline is bound.
    const Clock clock = DetachedReadClock::boundedByOperation(clock_, deadlineClock_);
    actor_.run([&] {
        // One deadline bounds the wait for the lease and the job.
        const Instant deadline = ElementDetectionClock::instantAfter(clock->now(), seconds);
        const platform::UUID id = reserveLease(clock, deadline, seconds);
        const auto race = Race::make(deadline, clock, std::make_exception_ptr(CaptureError::detectionTimedOut(seconds)),
                                     Race::LateAnswers::stand);
        const auto self = shared_from_this();
        bool bodyRan = false;
        std::exception_ptr failure;
        try {
            // The body runs here, in the coordinator's domain, before the caller suspends: the job
            // is marked running and its task started before any other coordinator call.
            race->await([&](const std::shared_ptr<Race>& shared) -> std::optional<platform::Task<void>> {
                bodyRan = true;
                if (clock->now() >= deadline) {
                    // Released before the caller hears of it, so that it may start again at once.
                    release(id);
                    shared->timeOut();
                    return std::nullopt;
                }
                markRunning(id);
                try {
                    // Detached: the job inherits neither the caller's task-local values nor its
                    // cancellation, only the race's own request to stop.
                    return platform::Task<void>::detached(
                        [self, id, race = shared, operation = std::move(operation)]() mutable {
                            self->operate(id, race, operation);
                        });
                } catch (...) {
                    // No task, no job: nothing else would release the lease.
                    release(id);
                    throw;
                }
            });
        } catch (...) {
            failure = std::current_exception();
        }
        if (!bodyRan) {
            // Cancelled before the body could run: no job was started.
            release(id);
        } else if (const auto decision = race->decision();
                   decision == Race::Decision::timedOut || decision == Race::Decision::cancelled) {
            // The caller is answered first; a job that may still be running then holds the lease
            // quarantined until it returns. A job that already returned released its lease, and
            // this changes nothing.
            quarantine(id);
        }
        if (failure)
            std::rethrow_exception(failure);
    });
}

inline void OCRExecutionCoordinator::operate(const platform::UUID& id, const std::shared_ptr<Race>& race,
                                      std::function<void()>& operation) {
    if (!race->claimWork()) {
        // Decided before the job could start: it is never called.
        actor_.run([&] { release(id); });
        return;
    }
    Race::Outcome outcome = std::monostate{};
    try {
        operation();
    } catch (...) {
        outcome = platform::normalizeError(std::current_exception());
    }
    operation = nullptr;
    // Released before the caller resumes; this is also what ends a quarantine.
    actor_.run([&] { release(id); });
    race->complete(std::move(outcome));
}

inline platform::UUID OCRExecutionCoordinator::reserveLease(const Clock& clock, Instant deadline,
                                                            double timeoutSeconds) {
    for (;;) {
        if (activeLease_ && activeLease_->phase == LeasePhase::quarantined)
            throw OCRServiceError::incomplete("OCR unavailable while a timed-out or cancelled Vision operation is still finishing");
        platform::checkCancellation();
        const Instant now = clock->now();
        if (now >= deadline)
            throw CaptureError::detectionTimedOut(timeoutSeconds);
        if (!activeLease_) {
            activeLease_ = Lease{platform::UUID::random(), LeasePhase::acquiring};
            return activeLease_->id;
        }
        // Another job holds it. The pause leaves the domain to other callers and throws when the
        // caller is cancelled meanwhile; it passes in real time on a clock that holds the budget
        // still.
        clock->pauseUntil(now + std::chrono::duration_cast<Instant::duration>(kLeasePollInterval),
                          kLeasePollInterval);
    }
}

inline void OCRExecutionCoordinator::markRunning(const platform::UUID& id) {
    if (activeLease_ && activeLease_->id == id)
        activeLease_->phase = LeasePhase::running;
}

inline void OCRExecutionCoordinator::quarantine(const platform::UUID& id) {
    if (activeLease_ && activeLease_->id == id && activeLease_->phase == LeasePhase::running)
        activeLease_->phase = LeasePhase::quarantined;
}

inline void OCRExecutionCoordinator::release(const platform::UUID& id) {
    if (!activeLease_ || activeLease_->id != id)
        return;
    activeLease_.reset();
    for (const auto& waiter : std::exchange(idleWaiters_, {}))
        waiter->deliver(true);
}

} // namespace tovik::automation
