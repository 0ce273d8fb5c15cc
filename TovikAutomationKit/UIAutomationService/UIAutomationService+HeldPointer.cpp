/*
 * Exposes pointer holds and drags bound to one exact window, passing the work to a held-pointer
 * lifecycle on the main actor. A caller first creates an owner, begins a hold with it to get a
 * receipt, and ends the hold by giving both back for release or revocation; disconnecting needs
 * the owner alone. Terminations come back as action results that carry the cleanup outcome and the
 * window from the receipt. A drag is one call without an owner, and supplies a check of its target
 * against the snapshot it names.
 */
#include <utility>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteInput.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/DesktopOperationSnapshotReceiptValidator.hpp"
#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

// The termination as an action result naming the hold's window; the hold has ended already when
// the receipt's captured bounds are found not to match.
UIAutomationActionResult<ExactWindowHeldPointerTermination>
heldPointerTerminationResult(ExactWindowHeldPointerTermination termination,
                             const ExactWindowHeldPointerReceipt& receipt) {
    const UIAutomationTarget::ExactWindow window(receipt.windowIdentity, receipt.windowBounds, std::nullopt);
    // Copied before the termination is moved into the payload, because reading it within the same
    // call could depend on the order in which arguments are evaluated.
    DesktopActionOutcome outcome = termination.cleanupOutcome;
    return UIAutomationActionResult<ExactWindowHeldPointerTermination>(
        std::move(termination), std::move(outcome), DesktopTargetIdentity(window));
}

} // namespace

// A supplied factory replaces the whole lifecycle, and an empty one selects the window-routed
// driver. Either way the lifecycle gets the coordinator that global gestures use, so that member
// and the identity provider must be set before this runs.
std::shared_ptr<ExactWindowHeldPointerLifecycle>
UIAutomationService::makeHeldPointerLifecycle(const HeldPointerLifecycleFactory& factory) const {
    if (factory)
        return factory(*operationLaneCoordinator_, processStartIdentityProvider_);
    return std::make_shared<ExactWindowHeldPointerLifecycle>(
        *operationLaneCoordinator_, WindowRoutedPointerDriver{}, processStartIdentityProvider_);
}

ExactWindowHeldPointerOwner UIAutomationService::createExactWindowHeldPointerOwner(
    const std::optional<ApplicationProcessIdentity>& boundTo) {
    return platform::MainActor::run([&] { return heldPointerLifecycle_->createOwner(boundTo); });
}

UIAutomationActionResult<ExactWindowHeldPointerReceipt>
UIAutomationService::beginExactWindowPointerHold(const ExactWindowHeldPointerOwner& owner,
                                                 const ExactWindowHeldPointerRequest& request) {
    return platform::MainActor::run([&] {
        // Admitted for the process that owns the requested window. It lasts for the begin call and
        // not for the hold, which goes on after this returns.
        const ClipboardPasteInput pasteInput = ClipboardPasteInput::admit(request.windowIdentity.processIdentity());
        return heldPointerLifecycle_->begin(owner, request);
    });
}

// Ends the hold first and wraps the result afterwards, so an exception from the wrapping does not
// mean the pointer is still held.
UIAutomationActionResult<ExactWindowHeldPointerTermination>
UIAutomationService::releaseExactWindowPointerHold(const ExactWindowHeldPointerOwner& owner,
                                                   const ExactWindowHeldPointerReceipt& receipt) {
    return platform::MainActor::run([&] {
        return heldPointerTerminationResult(
            heldPointerLifecycle_->terminate(owner, receipt, ExactWindowHeldPointerTerminalReason::released),
            receipt);
    });
}

// Differs from a release only in the terminal reason handed to the lifecycle.
UIAutomationActionResult<ExactWindowHeldPointerTermination>
UIAutomationService::revokeExactWindowPointerHold(const ExactWindowHeldPointerOwner& owner,
                                                  const ExactWindowHeldPointerReceipt& receipt) {
    return platform::MainActor::run([&] {
        return heldPointerTerminationResult(
            heldPointerLifecycle_->terminate(owner, receipt, ExactWindowHeldPointerTerminalReason::revoked),
            receipt);
    });
}

UIAutomationActionResult<std::optional<ExactWindowHeldPointerTermination>>
UIAutomationService::disconnectExactWindowHeldPointerOwner(const ExactWindowHeldPointerOwner& owner) {
    using Result = UIAutomationActionResult<std::optional<ExactWindowHeldPointerTermination>>;
    return platform::MainActor::run([&]() -> Result {
        std::optional<ExactWindowHeldPointerTermination> termination =
            heldPointerLifecycle_->disconnect(owner);
        // An owner with nothing to terminate is not an error: the payload is empty, the outcome
        // says nothing changed and no target is named.
        if (!termination)
            return Result(std::nullopt, ExactWindowHeldPointerLifecycle::noChangeCleanupOutcome());
        // Copied out because the termination is moved in the next call, and a reference into it
        // would then read a moved-from receipt.
        const ExactWindowHeldPointerReceipt receipt = termination->receipt;
        auto result = heldPointerTerminationResult(std::move(*termination), receipt);
        // Wrapped again only to make the payload optional; the outcome and target identity carry
        // over as they were.
        return Result(std::move(result.payload), std::move(result.outcome), std::move(result.targetIdentity));
    });
}

UIAutomationActionResult<>
UIAutomationService::dragExactWindow(const ExactWindowDragRequest& request,
                                     const std::optional<ApplicationProcessIdentity>& boundTo) {
    return platform::MainActor::run([&] {
        const ClipboardPasteInput pasteInput = ClipboardPasteInput::admit(request.target.identity().processIdentity());
        // Values only: the check runs in the hold's own task.
        const ExactWindowHeldPointerLifecycle::ValidateTarget validateTarget =
            [snapshots = snapshotManager_, startIdentities = processStartIdentityProvider_,
             windowIdentities = exactWindowIdentityValidator_, request] {
                // Looked up when the check runs, not when the drag is requested, so a snapshot
                // that changed in between is judged by its later state. An absent detection is
                // passed on for the validator to handle.
                const std::optional<ElementDetectionResult> detection =
                    snapshots->getDetectionResult(request.snapshotID);
                const DesktopOperationPlan::CaptureReceipt receipt =
                    DesktopOperationSnapshotReceiptValidator::captureReceipt(
                        request.snapshotID, detection, true, startIdentities, windowIdentities);
                // A receipt without an exact window and one that names a different window end the
                // same way, as a stale snapshot. The comparison covers the whole window value, not
                // just its identity.
                const std::optional<UIAutomationTarget::ExactWindow> captured = receipt.target.exactWindow();
                if (!captured || !(*captured == request.target))
                    throw TovikError::snapshotStale(
                        "Drag target differs from its capture-owned exact-window receipt");
            };
        // The paste admission above stays in force until this returns, so it covers the whole drag
        // call.
        return heldPointerLifecycle_->drag(request, boundTo, validateTarget);
    });
}

} // namespace tovik::automation
