/*
 * Names the target an observation may claim, refuses an unpinned popover window before capture,
 * and rewrites errors so that a caller learns when a mutation may already have been dispatched.
 * Each function works from its arguments alone and keeps no state. The two rewriting functions
 * return the error rather than throw it: either the very pointer they were given, or a new one
 * holding a DesktopActionFailure.
 */
#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationError.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationService.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationActionResultSemantics.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

namespace {

using Outcome = DesktopActionOutcome;

} // namespace

// Tries the strongest claim first: the exact window, then the process, then nothing. A window
// whose captured bounds are absent or differ from the context's bounds is not an error here; it
// only weakens the claim to the process.
std::optional<DesktopTargetIdentity>
DesktopObservationService::observationTargetIdentity(const ResolvedObservationTarget& target) {
    if (const auto& context = target.detectionContext()) {
        const auto& identity = context->windowMutationIdentity;
        if (identity && identity->capturedBounds && context->windowBounds &&
            *identity->capturedBounds == *context->windowBounds)
            return DesktopTargetIdentity(
                UIAutomationTarget::ExactWindow(*identity, *context->windowBounds, std::nullopt));
    }
    // A process identifier can be reused after its process exits, so it counts only together with
    // the start identity, and only when positive.
    if (const auto& app = target.app(); app && app->processStartIdentity && app->processIdentifier > 0)
        return DesktopTargetIdentity(
            ApplicationProcessIdentity{app->processIdentifier, *app->processStartIdentity});
    return std::nullopt;
}

// Targets that are not popovers, and popovers without a window, pass unchecked. A popover with a
// window must be tied to its owner and bounds before anything is captured.
void DesktopObservationService::validatePreCaptureObservationTarget(const ResolvedObservationTarget& target) {
    if (!target.kind().is<ResolvedObservationKind::MenubarPopover>() || !target.window())
        return;
    const auto& context = target.detectionContext();
    const auto& app = target.app();
    // Null stands for both a missing context and a context without an identity, so one test below
    // covers the two.
    const WindowMutationIdentity* identity =
        context && context->windowMutationIdentity ? &*context->windowMutationIdentity : nullptr;
    // The order matters: each optional is tested before a later term dereferences it. The identity
    // is compared with the target's own window and application, not with the context's window
    // bounds.
    const bool pinned = identity && identity->capturedBounds && app && app->processStartIdentity &&
                        identity->ownerProcessIdentifier == app->processIdentifier &&
                        identity->ownerProcessStartIdentity == *app->processStartIdentity &&
                        identity->windowID == target.window()->windowID &&
                        *identity->capturedBounds == target.window()->bounds;
    if (!pinned)
        throw DesktopObservationError::targetChanged(
            "the window-backed menu-bar popover had no exact pre-capture owner-generation receipt");
}

// A stage's DesktopActionFailure is rebuilt with this request's delivery, while its message, hint,
// cause and leaves are kept. Another error is rewritten only if the request could have focused web
// content.
std::exception_ptr DesktopObservationService::projectingPipelineFailure(
    const std::exception_ptr& error, const DesktopObservationRequest& request,
    const std::optional<DesktopTargetIdentity>& fallbackTarget) {
    const auto fallbackReceipt = ObservationActionResultSemantics::targetReceipt(fallbackTarget);
    if (const auto* stage = platform::errorAs<DesktopActionFailure>(error)) {
        // The stage's standard code and capture diagnostic stay behind: the observation words its
        // own failure.
        auto projected = DesktopActionFailure::make(
            stage->outcome().reprojectingDelivery(focusDelivery(request)), stage->message(), stage->hint(),
            stage->causeDescription(), std::nullopt,
            stage->targetReceipt() ? stage->targetReceipt() : fallbackReceipt, stage->selectedLeafEvidence(),
            std::nullopt);
        // The factory may refuse the combination; the caller then still gets the original error
        // instead of none.
        if (!projected)
            return error;
        return std::make_exception_ptr(std::move(*projected));
    }
    if (!mayFocusWebContent(request))
        return error;
    // The unit count stays empty, as a plain error carries no record of how much was dispatched.
    return std::make_exception_ptr(DesktopActionFailure::indeterminate(
                                       Outcome::Route::local, focusDelivery(request),
                                       Outcome::IndeterminateEvidence::completionUnknown, std::nullopt,
                                       "Web-focus detection failed after mutation dispatch became possible.",
                                       "Observe the target before retrying with web focus enabled.",
                                       platform::localizedDescriptionOf(error))
                                       .attributed(fallbackReceipt));
}

// Only a detection time-out is rewritten, and only for a request that has a mutation delivery.
// Cancellation and other capture errors come back as the same object.
std::exception_ptr DesktopObservationService::failurePreservingConditionalTimeout(
    const std::exception_ptr& error, const DesktopObservationRequest& request,
    const std::optional<DesktopObservationActionProgressReceipt>& progress) {
    const auto* captureError = platform::errorAs<CaptureError>(error);
    if (!captureError || !captureError->is<CaptureError::DetectionTimedOut>())
        return error;
    const auto mutationDelivery = observationMutationDelivery(request);
    if (!mutationDelivery)
        return error;

    // Defaults for a time-out without a progress receipt: local route, the request's delivery, one
    // unit. A receipt replaces the route, and the other two only where it has them, so a bridge
    // outcome without count or delivery ends as bridge, the request's delivery and one unit.
    Outcome::Route route = Outcome::Route::local;
    Delivery delivery = *mutationDelivery;
    Outcome::DispatchUnitCount unitCount = Outcome::DispatchUnitCount::one();
    if (!progress) {
        // Nothing recorded: only a foreground capture or a popover click may have acted.
        if (request.capture.focus == CaptureFocus::background && !opensMenuBarPopover(request))
            return error;
    } else {
        // A recorded outcome outweighs the guess from the request: if it says nothing was
        // dispatched, the time-out stays as it is even for a foreground capture.
        const auto& outcome = progress->outcome;
        if (!outcome.dispatchState().mutationDispatched())
            return error;
        route = outcome.route();
        if (outcome.delivery())
            delivery = *outcome.delivery();
        if (const auto count = outcome.dispatchState().unitCount())
            unitCount = *count;
    }
    return std::make_exception_ptr(
        DesktopActionFailure::indeterminate(
            route, delivery, Outcome::IndeterminateEvidence::completionUnknown, unitCount,
            "Desktop observation timed out after a conditional mutation may have been dispatched.",
            "Observe the exact target before deciding whether to retry this observation.",
            platform::localizedDescriptionOf(error))
            .attributed(progress ? progress->targetReceipt : std::nullopt)
            .selectingLeaves(progress ? progress->selectedLeafEvidence : std::nullopt));
}

} // namespace tovik::automation
