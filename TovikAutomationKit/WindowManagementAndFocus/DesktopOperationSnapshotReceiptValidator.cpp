#include "TovikAutomationKit/WindowManagementAndFocus/DesktopOperationSnapshotReceiptValidator.hpp"

#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetEvidenceAdapter.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SnapshotTargetReceiptPreDispatchError.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/SnapshotTargetReceiptPlanner.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"

namespace tovik::automation {

namespace {

// Nothing was sent: a new inspection gives a snapshot the same change may be tried on.
DesktopActionFailure staleReceiptRefusal(std::string message,
                                         std::optional<std::string> cause = std::nullopt) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        std::move(message), std::string(FreshObservationHint::retry), std::move(cause),
        StandardErrorCode::snapshotStale);
}

DesktopActionFailure incompleteReceiptRefusal(const DesktopTargetIdentityError& error) {
    return staleReceiptRefusal(SnapshotTargetReceiptPreDispatchError(error).localizedDescription(),
                               error.localizedDescription());
}

} // namespace

DesktopOperationPlan::CaptureReceipt DesktopOperationSnapshotReceiptValidator::captureReceipt(
    const std::string& snapshotID, const std::optional<ElementDetectionResult>& detectionResult,
    bool requireExactWindow, const ProcessStartIdentityProvider& processStartIdentityProvider,
    const ExactWindowIdentityValidator& exactWindowIdentityValidator) {
    if (!detectionResult)
        throw staleReceiptRefusal(std::string("Background mutation requires a fresh ") +
                                  (requireExactWindow ? "exact-window" : "process-targeted") + " snapshot.");
    if (detectionResult->snapshotId != snapshotID)
        throw staleReceiptRefusal("Snapshot identity changed before desktop mutation planning.");
    const auto& context = detectionResult->metadata.windowContext;
    const bool fullEvidence = requireExactWindow || (context && context->windowMutationIdentity);
    std::optional<DesktopOperationPlan::CaptureReceipt> receipt;
    try {
        const auto plan =
            fullEvidence
                ? SnapshotTargetReceiptPlanner::assemble(snapshotID, std::nullopt, detectionResult, {}, false,
                                                         std::nullopt, std::nullopt, std::nullopt)
                : SnapshotTargetReceiptPlanner::assembleProcessIdentity(snapshotID, std::nullopt, detectionResult, {},
                                                                        false, std::nullopt, std::nullopt,
                                                                        std::nullopt);
        receipt.emplace(plan.receipt);
    } catch (const DesktopTargetIdentityError& error) {
        throw incompleteReceiptRefusal(error);
    }
    const auto& target = receipt->target;
    if (requireExactWindow && !target.is<UIAutomationTarget::ExactWindow>())
        throw incompleteReceiptRefusal(DesktopTargetIdentityError::incompleteExactWindow());
    const auto generation = target.processIdentity();
    if (!generation || processStartIdentityProvider(generation->processIdentifier) != generation->processStartIdentity)
        throw staleReceiptRefusal("Target process generation changed before desktop mutation.");
    if (const auto* window = target.as<UIAutomationTarget::ExactWindow>();
        window != nullptr && !exactWindowIdentityValidator(window->identity(), window->bounds()))
        throw staleReceiptRefusal(
            "Target window owner, process generation, or bounds changed before desktop mutation.");
    return *receipt;
}

void DesktopOperationSnapshotReceiptValidator::validate(const std::optional<ElementDetectionResult>& detectionResult,
                                                        const DesktopOperationPlan::CaptureReceipt& receipt,
                                                        const ProcessStartIdentityProvider& processStartIdentityProvider,
                                                        const ExactWindowIdentityValidator& exactWindowIdentityValidator) {
    const bool sameSnapshot = detectionResult ? receipt.snapshotID == detectionResult->snapshotId : !receipt.snapshotID;
    if (!sameSnapshot)
        throw staleReceiptRefusal("Target snapshot changed before desktop mutation dispatch.");
    const auto generation = receipt.target.processIdentity();
    if (!generation)
        return;
    const std::optional<WindowContext> context =
        detectionResult ? detectionResult->metadata.windowContext : std::optional<WindowContext>();
    const auto evidence = context ? DesktopTargetPlanning::DesktopTargetEvidenceAdapter::evidence(*context).processIdentity
                                  : std::optional<ApplicationProcessIdentity>();
    if (!evidence || *evidence != *generation)
        throw staleReceiptRefusal("Target process generation changed before desktop mutation dispatch.");
    const std::string windowChanged =
        "Target window owner, process generation, or bounds changed before desktop mutation dispatch.";
    const auto* window = receipt.target.as<UIAutomationTarget::ExactWindow>();
    if (window != nullptr) {
        const auto& identity = window->identity();
        const auto& captured = context->windowMutationIdentity;
        const bool capturedBoundsAgree =
            captured && captured->capturedBounds.has_value() == identity.capturedBounds.has_value() &&
            (!identity.capturedBounds ||
             platform::exactlyEqualBounds(*captured->capturedBounds, *identity.capturedBounds));
        const bool agrees = context->windowID == identity.windowID && context->windowBounds &&
                            platform::exactlyEqualBounds(*context->windowBounds, window->bounds()) &&
                            captured && captured->windowID == identity.windowID &&
                            captured->ownerProcessIdentifier == identity.ownerProcessIdentifier &&
                            captured->ownerProcessStartIdentity == identity.ownerProcessStartIdentity &&
                            capturedBoundsAgree;
        if (!agrees)
            throw staleReceiptRefusal(windowChanged);
    }
    if (processStartIdentityProvider(generation->processIdentifier) != generation->processStartIdentity)
        throw staleReceiptRefusal(windowChanged);
    if (window != nullptr && !exactWindowIdentityValidator(window->identity(), window->bounds()))
        throw staleReceiptRefusal(windowChanged);
}

} // namespace tovik::automation
