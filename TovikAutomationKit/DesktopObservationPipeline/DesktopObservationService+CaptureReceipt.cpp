/*
 * Checks a finished capture against the identity its target was resolved with, then makes capture
 * and target describe the same window. The shared key is the receipt, the windowMutationIdentity
 * in the target's detection context; whether it exists affects validation, the capture mode and
 * the choice of application. normalize carries the resolved title and index into the capture, and
 * bindingCaptureReceipt carries captured facts back into the target. Binding copies title and
 * index from the capture it is given, so the resolved ones survive only if that capture was
 * normalized first.
 */
#include <utility>
#include <vector>

#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationError.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationService.hpp"

namespace tovik::automation {

namespace {

using ReceiptKind = ResolvedObservationKind;
using ReceiptProofs = std::optional<std::vector<SelectorResolutionProof>>;

// One message serves each condition of the comparison, so it does not tell which one failed.
constexpr const char* kCaptureReceiptChanged = "the captured application generation, exact window ID, owner "
                                               "receipt, or bounds no longer matched the resolved target";

// The proofs with each one naming `window` as the chosen window; an empty list stays empty.
ReceiptProofs captureProofsSelecting(const ReceiptProofs& proofs,
                                     const std::optional<WindowMutationIdentity>& window) {
    // No list and an empty list mean different things: callers look for another source of proofs
    // only when there is no list.
    if (!proofs)
        return std::nullopt;
    std::vector<SelectorResolutionProof> selected;
    selected.reserve(proofs->size());
    for (const SelectorResolutionProof& proof : *proofs)
        selected.push_back(proof.selecting(window));
    return selected;
}

// Null when the target has no detection context or the context has no identity. The pointer leads
// into the target, so it must not outlive it.
const WindowMutationIdentity* captureReceiptOf(const ResolvedObservationTarget& target) {
    const auto& context = target.detectionContext();
    return context && context->windowMutationIdentity ? &*context->windowMutationIdentity : nullptr;
}

} // namespace

void DesktopObservationService::validateCaptureReceipt(const CaptureResult& capture,
                                                       const ResolvedObservationTarget& target) {
    const WindowMutationIdentity* receipt = captureReceiptOf(target);
    // A popover found by its window must carry a receipt. One known only by its bounds has no
    // window to compare and passes through the next check.
    if (target.kind().is<ReceiptKind::MenubarPopover>() && target.window() && !receipt)
        throw DesktopObservationError::targetChanged(
            "the window-backed menu-bar popover had no pre-capture owner-generation receipt");
    // Without a receipt there is nothing to compare against, so whatever was captured is accepted.
    if (!receipt)
        return;
    const auto& app = target.app();
    const auto& window = target.window();
    const auto& capturedApp = capture.metadata.applicationInfo();
    const auto& capturedWindow = capture.metadata.windowInfo();
    // Three sources must agree with the receipt: the resolved target, the captured application and
    // window, and the captured window's own identity. Each optional is tested before it is read,
    // so the order of the terms matters. The start identity tells a restarted process from the
    // earlier one under the same process id. Bounds are compared without tolerance: a y of 200.5
    // against 200 is a mismatch.
    const bool matches =
        receipt->capturedBounds && app && app->processIdentifier == receipt->ownerProcessIdentifier &&
        app->processStartIdentity == receipt->ownerProcessStartIdentity && window &&
        window->windowID == receipt->windowID && window->bounds == *receipt->capturedBounds && capturedApp &&
        capturedApp->processIdentifier == receipt->ownerProcessIdentifier &&
        capturedApp->processStartIdentity == receipt->ownerProcessStartIdentity && capturedWindow &&
        capturedWindow->windowID == receipt->windowID && capturedWindow->bounds == *receipt->capturedBounds &&
        capturedWindow->mutationIdentity && capturedWindow->mutationIdentity->windowID == receipt->windowID &&
        capturedWindow->mutationIdentity->ownerProcessIdentifier == receipt->ownerProcessIdentifier &&
        capturedWindow->mutationIdentity->ownerProcessStartIdentity == receipt->ownerProcessStartIdentity &&
        capturedWindow->mutationIdentity->capturedBounds == receipt->capturedBounds;
    if (!matches)
        throw DesktopObservationError::targetChanged(kCaptureReceiptChanged);
}

// Returns the capture unchanged unless it shows the very window that was resolved; otherwise
// another window would receive the resolved title and index.
CaptureResult DesktopObservationService::normalize(const CaptureResult& capture,
                                                   const ResolvedObservationTarget& target,
                                                   const DesktopObservationTargetRequest& requestedTarget) {
    const CaptureMetadata& metadata = capture.metadata;
    const auto& window = target.window();
    if (!window || !metadata.windowInfo() || metadata.windowInfo()->windowID != window->windowID)
        return capture;
    ServiceWindowInfo shown = *metadata.windowInfo();
    // An empty resolved title must not erase the captured one, whereas the index below is replaced
    // in any case.
    if (!window->title.empty())
        shown.title = window->title;
    shown.index = window->index;
    shown.mutationPostconditionEvidence = std::nullopt;

    CaptureMode mode = metadata.mode();
    // Needs a frontmost request, a receipt and a window capture together; a capture in another
    // mode keeps that mode.
    if (requestedTarget.is<DesktopObservationTargetRequest::Frontmost>() && captureReceiptOf(target) &&
        mode == CaptureMode::window)
        mode = CaptureMode::frontmost;

    ReceiptProofs proofs = metadata.selectorResolutionProofs();
    // Proofs already in the metadata win, even as an empty list. The fallback must run before
    // shown is moved from below.
    if (!proofs && metadata.applicationInfo())
        proofs = captureProofsSelecting(metadata.applicationInfo()->selectorResolutionProofs,
                                        shown.mutationIdentity);

    return CaptureResult{capture.imageData, capture.savedPath,
                         CaptureMetadata(metadata.size(), mode, metadata.videoTimestampMs(),
                                         metadata.applicationInfo(), std::move(shown), metadata.displayInfo(),
                                         metadata.timestamp(), metadata.diagnostics(), metadata.viewport(),
                                         std::move(proofs)),
                         capture.warning, capture.image};
}

// Works in the opposite direction to normalize: the target is rebuilt from what was captured, and
// resolved values remain where the capture has none.
ResolvedObservationTarget
DesktopObservationService::bindingCaptureReceipt(const ResolvedObservationTarget& target,
                                                 const CaptureResult& capture,
                                                 const DesktopObservationTargetRequest& requestedTarget) {
    const CaptureMetadata& metadata = capture.metadata;
    // A frontmost target pinned before capture keeps the application it was pinned to.
    std::optional<ApplicationIdentity> app = target.app();
    const bool pinnedFrontmost =
        requestedTarget.is<DesktopObservationTargetRequest::Frontmost>() && captureReceiptOf(target);
    if (!pinnedFrontmost && metadata.applicationInfo())
        app = ApplicationIdentity::from(*metadata.applicationInfo());

    // Window and bounds are replaced as a pair, so the bounds do not stay behind from a different
    // window.
    std::optional<WindowIdentity> window = target.window();
    std::optional<platform::Rect> bounds = target.bounds();
    if (const auto& shown = metadata.windowInfo()) {
        window = WindowIdentity{shown->windowID, shown->title, shown->bounds, shown->index};
        bounds = shown->bounds;
    }

    // Built before the proofs, because the last fallback needs the window identity of the merged
    // context.
    std::optional<WindowContext> context = windowContext(target, capture);
    // Sources in order: the capture, the target, then the application's own proofs pointed at the
    // window. An empty list ends the search.
    ReceiptProofs proofs = metadata.selectorResolutionProofs();
    if (!proofs)
        proofs = target.selectorResolutionProofs();
    if (!proofs && app)
        proofs = captureProofsSelecting(app->selectorResolutionProofs,
                                        context ? context->windowMutationIdentity : std::nullopt);

    // Kind, scale hint and mutation target identity are taken over from the resolved target
    // unchanged.
    return ResolvedObservationTarget(target.kind(), std::move(app), std::move(window), bounds,
                                     std::move(context), target.captureScaleHint(), std::move(proofs),
                                     target.mutationTargetIdentity());
}

} // namespace tovik::automation
