#include <exception>
#include <memory>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationActionProgressContext.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationROIProcessor.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationService.hpp"
#include "TovikAutomationKit/ElementDetection/ElementDetectionTimeoutRunner.hpp"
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
                    return observeWithinOverallDeadline(request, std::nullopt);
                const double seconds = *request.timeout.overall;
                // One start for the race and for the check before publication: a deadline of the
                // observation's own, counted a little later, would let a pipeline that ends
                // between the two publish while the caller is told it timed out.
                const ElementDetectionClock::Instant start = clock_->now();
                // The observation runs as a child task that may outlive this call once the
                // deadline has won; it holds the service and its own request.
                return ElementDetectionTimeoutRunner::runFrom(
                    start, seconds,
                    [self = shared_from_this(), request, start, seconds] {
                        // The runner has refused a time-out that is no positive finite number.
                        return self->observeWithinOverallDeadline(
                            request, ElementDetectionClock::instantAfter(start, seconds));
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
    const DesktopObservationRequest& request, std::optional<ElementDetectionClock::Instant> overallDeadline) {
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
    if (!reservation)
        return result;

    // Publication invalidates older implicit-latest snapshots: an observation whose caller has
    // already been told it timed out (or was cancelled) must leave the store as it was.
    if (platform::isCancelled() || (overallDeadline && clock_->now() >= *overallDeadline)) {
        cleanReservationQuietly(*outputWriter_, *reservation);
        throw platform::CancellationError();
    }
    try {
        outputWriter_->publishReservedSnapshot(*reservation);
    } catch (...) {
        cleanReservationQuietly(*outputWriter_, *reservation);
        throw;
    }
    return result;
}

} // namespace tovik::automation
