#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

#include <type_traits>
#include <variant>

#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationGeometryPostcondition.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationPostconditionEvidence.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeDesktopObservationBinding.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationReceiptSemantics.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeSelectorResolutionBinding.hpp"

namespace tovik::bridge {

namespace {

using MutationProofOp = TovikBridgeOperation;
using MutationProofTarget = automation::DesktopObservationTargetRequest;
namespace MutationProofBinding = TovikBridgeDesktopObservationBinding;

bool mutationProofClosesWindow(MutationProofOp operation) {
    return operation == MutationProofOp::closeWindow || operation == MutationProofOp::backgroundCloseWindow;
}

// The count of a dispatched or may-have-dispatched state; nothing otherwise.
std::optional<DesktopActionOutcome::DispatchUnitCount> mutationProofUnitCount(const DesktopActionOutcome& outcome) {
    return outcome.dispatchState().unitCount();
}

// The facet checks of an observation in their fixed order; the first contradiction wins.
MutationProofBinding::Facet firstContradictingFacet(const automation::DesktopObservationRequest& request,
                                                    const automation::DesktopObservationResult& result,
                                                    bool requireContentDigest) {
    if (auto facet = MutationProofBinding::validateMutationTarget(request, result)) return facet;
    if (request.target.is<MutationProofTarget::App>() && !result.target.app()) return "requested application identity";
    if (auto facet = MutationProofBinding::validateRequestedTarget(request.target, result)) return facet;
    if (auto mismatch = TovikBridgeSelectorResolutionBinding::observationMismatch(request, result, false))
        return "selector proof " + *mismatch;
    if (auto facet = MutationProofBinding::validateCaptureMode(result.capture.metadata.mode(), request, result))
        return facet;
    if (auto facet = MutationProofBinding::validateCaptureOptions(request.capture, result)) return facet;
    if (auto facet = MutationProofBinding::validateDetectionOptions(request.detection, result)) return facet;
    if (auto facet = MutationProofBinding::validateOutputOptions(request.output, result, requireContentDigest))
        return facet;
    if (auto facet = MutationProofBinding::validateApplicationEvidence(result)) return facet;
    if (auto facet = MutationProofBinding::validateWindowEvidence(result)) return facet;
    if (auto facet = MutationProofBinding::validateDisplayEvidence(request.target, result)) return facet;
    return MutationProofBinding::validateDiagnosticEvidence(request.target, result);
}

} // namespace

TovikBridgeResponse TovikBridgeServer::windowMutationResponse(const TovikBridgeRequest& request,
                                                             const std::optional<DesktopActionOutcome>& outcome,
                                                             const std::optional<automation::ServiceWindowInfo>& focusReadback) {
    if (!TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get() || !outcome) return TovikBridgeResponse::ok();
    // Partial, unverifiable, suspected no-op or refused: nothing is claimed that needs proof.
    if (!outcome->isConfirmed()) return TovikBridgeResponse::ok();

    const MutationProofOp operation = request.operation();
    try {
        const auto pinned = request.pinnedWindowMutation();
        if (!pinned) throw automation::DesktopTargetIdentityError::incompleteExactWindow();

        std::optional<automation::ServiceWindowInfo> window;
        if (operation == MutationProofOp::focusWindow && focusReadback) {
            window = focusReadback;
        } else {
            try {
                const auto listed = services_->windows()->listWindows(
                    automation::WindowTarget::windowId(pinned->identity.windowID));
                if (!listed.empty()) window = listed.front();
            } catch (const TovikError& error) {
                // For a close, a window the list no longer knows is the proof that it is gone.
                if (!mutationProofClosesWindow(operation) || !error.is<TovikError::WindowNotFound>()) throw;
            }
        }

        if (window) {
            std::optional<automation::WindowMutationPostconditionEvidence> evidence;
            if (operation == MutationProofOp::maximizeWindow) {
                const std::optional<platform::Rect> workArea =
                    maximizedVisibleWorkAreaProvider_ ? maximizedVisibleWorkAreaProvider_(window->bounds) : std::nullopt;
                evidence = automation::WindowMutationPostconditionEvidence{
                    workArea && automation::WindowMutationGeometryPostcondition::boundsMatch(window->bounds, *workArea, 1.0),
                    workArea};
            }
            window = window->withMutationPostconditionEvidence(evidence);
        }

        const TovikBridgeRequestPlan plan =
            TovikBridgeOperationResultSemantics::requestPlan(request, TovikBridgeRequestPlan::Vocabulary::current);
        TovikBridgeOperationReceiptSemantics::validatePostMutationWindow(window, plan,
                                                                         outcome->routed(DesktopActionOutcome::Route::bridge));
        return TovikBridgeResponse::window(window);
    } catch (const platform::Error& error) {
        throw DesktopActionFailure::indeterminate(
            DesktopActionOutcome::Route::local, outcome->delivery(),
            DesktopActionOutcome::IndeterminateEvidence::completionUnknown, mutationProofUnitCount(*outcome),
            "The confirmed window mutation could not prove its requested postcondition.",
            "Observe the window before retrying.", error.localizedDescription());
    }
}

void TovikBridgeServer::validateAttestedWebFocusTarget(const automation::DesktopObservationRequest& request) {
    if (!TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get() ||
        request.detection.mode == automation::DetectionMode::none || !request.detection.allowWebFocusFallback)
        return;
    const bool exact = request.target.visit([](const auto& target) {
        using T = std::decay_t<decltype(target)>;
        return std::is_same_v<T, MutationProofTarget::App> || std::is_same_v<T, MutationProofTarget::Pid> ||
               std::is_same_v<T, MutationProofTarget::WindowID> || std::is_same_v<T, MutationProofTarget::Frontmost>;
    });
    if (exact) return;
    throw DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::invalidRequest,
        "Attested web focus requires an exact application or window target.",
        "Target a concrete app, PID, frontmost window, or window ID; otherwise disable web focus.", std::nullopt,
        std::nullopt);
}

void TovikBridgeServer::validateAttestedObservationBinding(const automation::DesktopObservationRequest& request,
                                                           const automation::DesktopObservationResult& result,
                                                           bool requireContentDigest) {
    if (!TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get() && !request.output.includeImageData)
        return;
    if (const auto facet = firstContradictingFacet(request, result, requireContentDigest))
        throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError,
                                       "The desktop observation provider returned inconsistent response evidence: " +
                                           *facet + ".");
}

std::optional<DesktopActionFailure>
TovikBridgeServer::observationFailure(const automation::UIAutomationActionResult<automation::DesktopObservationResult>& result,
                                      const DesktopActionOutcome& outcome) {
    if (DesktopActionOutcome::SuccessPolicy::observation().accepts(outcome)) return std::nullopt;
    // A confirmed outcome forms no failure, so the answer is then nothing as well.
    return DesktopActionFailure::make(outcome, "The desktop observation provider reported a non-success action outcome.",
                                      "Follow the canonical outcome before retrying.", std::nullopt, std::nullopt,
                                      result.actionTargetReceipt());
}

} // namespace tovik::bridge
