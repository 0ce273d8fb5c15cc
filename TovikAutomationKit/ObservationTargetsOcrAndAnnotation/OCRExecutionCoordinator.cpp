#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRExecutionCoordinator.hpp"

#include <chrono>
#include <cmath>
#include <exception>
#include <variant>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRServiceError.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"

namespace tovik::automation {

namespace {

constexpr std::chrono::milliseconds kOCRLeasePollInterval{10};

} // namespace

OCRExecutionCoordinator::OCRExecutionCoordinator(Clock clock) : clock_(std::move(clock)) {}

std::shared_ptr<OCRExecutionCoordinator> OCRExecutionCoordinator::make(Clock clock) {
    return std::make_shared<OCRExecutionCoordinator>(std::move(clock));
}

std::optional<OCRExecutionCoordinator::Lease> OCRExecutionCoordinator::activeLease() const {
    return actor_.run([&] { return activeLease_; });
}

void OCRExecutionCoordinator::waitUntilIdle() {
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

void OCRExecutionCoordinator::runStored(double seconds, std::function<void()> operation) {
    if (!(seconds > 0) || !std::isfinite(seconds))
        throw CaptureError::detectionTimedOut(seconds);
    actor_.run([&] {
        // One deadline bounds the wait for the lease and the job.
        const Instant deadline = ElementDetectionClock::instantAfter(clock_->now(), seconds);
        const platform::UUID id = reserveLease(deadline, seconds);
        const auto race = Race::make(deadline, clock_, std::make_exception_ptr(CaptureError::detectionTimedOut(seconds)),
                                     Race::LateAnswers::stand);
        const auto self = shared_from_this();
        bool bodyRan = false;
        std::exception_ptr failure;
        try {
            // The body runs here, in the coordinator's domain, before the caller suspends: the job
            // is marked running and its task started before any other coordinator call.
            race->await([&](const std::shared_ptr<Race>& shared) -> std::optional<platform::Task<void>> {
                bodyRan = true;
                if (clock_->now() >= deadline) {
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

void OCRExecutionCoordinator::operate(const platform::UUID& id, const std::shared_ptr<Race>& race,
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

platform::UUID OCRExecutionCoordinator::reserveLease(Instant deadline, double timeoutSeconds) {
    for (;;) {
        if (activeLease_ && activeLease_->phase == LeasePhase::quarantined)
            throw OCRServiceError::incomplete("OCR unavailable while a timed-out or cancelled Vision operation is still finishing");
        platform::checkCancellation();
        const Instant now = clock_->now();
        if (now >= deadline)
            throw CaptureError::detectionTimedOut(timeoutSeconds);
        if (!activeLease_) {
            activeLease_ = Lease{platform::UUID::random(), LeasePhase::acquiring};
            return activeLease_->id;
        }
        // Another job holds it. The sleep leaves the domain to other callers and throws when the
        // caller is cancelled meanwhile.
        clock_->sleepUntil(now + std::chrono::duration_cast<Instant::duration>(kOCRLeasePollInterval));
    }
}

void OCRExecutionCoordinator::markRunning(const platform::UUID& id) {
    if (activeLease_ && activeLease_->id == id)
        activeLease_->phase = LeasePhase::running;
}

void OCRExecutionCoordinator::quarantine(const platform::UUID& id) {
    if (activeLease_ && activeLease_->id == id && activeLease_->phase == LeasePhase::running)
        activeLease_->phase = LeasePhase::quarantined;
}

void OCRExecutionCoordinator::release(const platform::UUID& id) {
    if (!activeLease_ || activeLease_->id != id)
        return;
    activeLease_.reset();
    for (const auto& waiter : std::exchange(idleWaiters_, {}))
        waiter->deliver(true);
}

} // namespace tovik::automation
