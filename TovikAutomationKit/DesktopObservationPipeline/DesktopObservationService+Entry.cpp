#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationActionProgressContext.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationROIProcessor.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationService.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopOperationDeadline.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationOutputPlacement.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

// A reservation is removed on failure whatever the store says: the failure is what counts.
void cleanReservationQuietly(ObservationOutputWriter& writer,
                             const ObservationSnapshotReservation& reservation) {
    try {
        writer.cleanReservedSnapshot(reservation.snapshotID);
    } catch (...) {
    }
}

} // namespace

DesktopObservationResult DesktopObservationService::observe(const DesktopObservationRequest& request) {
    return observeActionResult(request).payload;
}

UIAutomationActionResult<DesktopObservationResult>
DesktopObservationService::observeActionResult(const DesktopObservationRequest& request) {
    return platform::MainActor::run([&] {
        auto progress = DesktopObservationActionProgressContext::current().get();
        if (!progress)
            progress = std::make_shared<DesktopObservationActionProgress>();
        return DesktopObservationActionProgressContext::current().withValue(progress, [&] {
            try {
                if (!request.timeout.overall)
                    return observeWithinOverallDeadline(request, nullptr);
                // The observation runs as a child task that may outlive this call once the
                // deadline has won; it holds the service and its own request.
                const ElementDetectionClock::Instant start = clock_->now();
                return ElementDetectionTimeoutRunner::runClaimingFrom(
                    start, *request.timeout.overall,
                    [self = shared_from_this(), request,
                     start](const ElementDetectionTimeoutRunner::AnswerClaim& claim) {
                        // What is left of the deadline also bounds the waits for the locks of
                        // the snapshot's publication (besides the request's own deadline, which
                        // bounds them in every observation): another process of the user
                        // stopped while holding one cannot keep the answer back.
                        const ElementDetectionClock::Instant due =
                            ElementDetectionClock::instantAfter(start, *request.timeout.overall);
                        return DesktopMutationWatermarkStore::advanceWaitDeadline().withValue(
                            [clock = self->clock_, due] {
                                return platform::Deadline::after(due - clock->now());
                            },
                            [&] { return self->observeWithinOverallDeadline(request, &claim); });
                    },
                    clock_);
            } catch (...) {
                std::rethrow_exception(failurePreservingConditionalTimeout(std::current_exception(), request,
                                                                           progress->latestReceipt()));
            }
        });
    });
}

UIAutomationActionResult<DesktopObservationResult> DesktopObservationService::observeWithinOverallDeadline(
    const DesktopObservationRequest& request, const std::function<bool()>* claimAnswer) {
    // The files written wait under hidden names for whoever owns the answer: an enclosing owner
    // (the bridge, until its reply is signed) places them itself; without one they go in place
    // here, once nothing of the observation can fail any more.
    const auto observing = [&](ObservationOutputPlacement* ownFiles) {
        return observeAndPublish(request, claimAnswer, ownFiles);
    };
    if (ObservationOutputPlacement::current())
        return observing(nullptr);
    return ObservationOutputPlacement::deferring([&](ObservationOutputPlacement& own) { return observing(&own); });
}

UIAutomationActionResult<DesktopObservationResult>
DesktopObservationService::observeAndPublish(const DesktopObservationRequest& request,
                                             const std::function<bool()>* claimAnswer,
                                             ObservationOutputPlacement* ownFiles) {
    if (request.detection.requiresFreshAccessibilityTree && request.detection.mode == DetectionMode::none)
        throw TovikError::invalidInput(
            std::string("Fresh Accessibility observation requires element detection."));
    DesktopObservationROIProcessor::validateRequest(request.capture.roi, request.target);

    const std::optional<ObservationSnapshotReservation> reservation =
        outputWriter_->reserveSnapshotIfNeeded(request.output);
    DesktopObservationRequest prepared = request;
    if (!prepared.output.snapshotID && reservation)
        prepared.output.snapshotID = reservation->snapshotID;

    UIAutomationActionResult<DesktopObservationResult> result = [&] {
        try {
            return observePreparedRequest(prepared);
        } catch (...) {
            if (reservation)
                cleanReservationQuietly(*outputWriter_, *reservation);
            throw;
        }
    }();
    // Publication invalidates older implicit-latest snapshots and a placed file replaces the
    // caller's, so both happen only for a caller that gets this result: under a deadline the race
    // is decided for the observation first, in one step the timer can no longer win. A caller
    // already told it timed out (or cancelled) finds the store and its files as they were.
    const auto answerIsClaimed = [&] { return claimAnswer ? (*claimAnswer)() : !platform::isCancelled(); };
    if (!reservation) {
        if (ownFiles && ownFiles->holdsFiles()) {
            if (!answerIsClaimed())
                throw platform::CancellationError();
            ownFiles->place();
        }
        return result;
    }

    if (!answerIsClaimed()) {
        cleanReservationQuietly(*outputWriter_, *reservation);
        throw platform::CancellationError();
    }
    try {
        outputWriter_->publishReservedSnapshot(*reservation);
    } catch (...) {
        cleanReservationQuietly(*outputWriter_, *reservation);
        // A lock was still held when the overall deadline ran out: the caller hears the time-out
        // that deadline gives, so a conditional mutation before it is still reported. When the
        // request's own deadline ended the wait, the answer is the lock's time-out as it stands.
        const auto* lockTimeout = platform::errorAs<TovikError>(std::current_exception());
        const std::optional<platform::Deadline> requestDeadline = desktopOperationDeadline().get();
        if (claimAnswer && request.timeout.overall && lockTimeout && lockTimeout->is<TovikError::Timeout>() &&
            !(requestDeadline && requestDeadline->hasPassed()))
            throw CaptureError::detectionTimedOut(*request.timeout.overall);
        throw;
    }
    if (ownFiles) {
        try {
            ownFiles->place();
        } catch (...) {
            // A snapshot whose screenshot never took its name is no answer either.
            cleanReservationQuietly(*outputWriter_, *reservation);
            throw;
        }
    }
    return result;
}

} // namespace tovik::automation
