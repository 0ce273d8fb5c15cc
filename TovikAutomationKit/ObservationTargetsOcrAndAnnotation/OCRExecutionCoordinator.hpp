#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/Actor.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Enum.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikAutomationKit/ElementDetection/DeadlineRace.hpp"
#include "TovikAutomationKit/ElementDetection/ElementDetectionClock.hpp"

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

    explicit OCRExecutionCoordinator(Clock clock = ElementDetectionClock::continuous());
    static std::shared_ptr<OCRExecutionCoordinator> make(Clock clock = ElementDetectionClock::continuous());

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

    // The whole call, the job keeping its own value.
    void runStored(double seconds, std::function<void()> operation);
    // The operation task: the job, unless the race was decided before it could start.
    void operate(const platform::UUID& id, const std::shared_ptr<Race>& race, std::function<void()>& operation);

    platform::UUID reserveLease(Instant deadline, double timeoutSeconds);
    void markRunning(const platform::UUID& id);
    void quarantine(const platform::UUID& id);
    void release(const platform::UUID& id);

    const Clock clock_;
    mutable platform::Actor actor_;
    std::optional<Lease> activeLease_;
    std::vector<std::shared_ptr<platform::OneShot<bool>>> idleWaiters_;
};

} // namespace tovik::automation
