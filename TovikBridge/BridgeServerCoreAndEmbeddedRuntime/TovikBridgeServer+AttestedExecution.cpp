#include <string>

#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {

namespace {

using Route = DesktopActionOutcome::Route;
using RefusalReason = DesktopActionOutcome::RefusalReason;

bool isCoordinateTargetedScroll(const TovikBridgeRequest& request) {
    const auto* scroll = request.unwrappedOperationRequest().as<TovikBridgeRequest::TargetedScroll>();
    return scroll && scroll->value.request.point.has_value();
}

} // namespace

TovikBridgeResponse TovikBridgeServer::requestPinnedExactWindowScrollRuntimeRefusal(const TovikBridgeRequestPlan& plan) {
    const TovikBridgeErrorEnvelope envelope =
        requestPinnedExactWindowScrollRuntimeIncompatibleEnvelope(isCoordinateTargetedScroll(plan.request()));
    if (!plan.carriageRequest().is<TovikBridgeRequest::ProjectedAction>()) return TovikBridgeResponse::error(envelope);
    return TovikBridgeResponse::projectedAction(
        TovikBridgeProjectedActionResponse{TovikBridgeResponse::error(envelope), envelope.actionOutcome()});
}

TovikBridgeHandledResponse TovikBridgeServer::compositeTypeDeliveryRefusal(const TovikBridgeRequestPlan& plan) {
    const auto failure = DesktopActionFailure::preDispatchRefusal(
        Route::bridge, RefusalReason::runtimeIncompatible,
        "This Bridge session cannot return truthful composite background typing receipts.",
        "Update and relaunch Tovik before retrying background clear-and-type input.", std::nullopt, std::nullopt);
    const TovikBridgeErrorEnvelope envelope(TovikBridgeErrorCode::operationNotSupported, failure,
                                            "Bridge protocol 1.36 composite type delivery was not negotiated.");
    if (plan.carriageRequest().is<TovikBridgeRequest::ProjectedAction>()) return projectedFailure(envelope, true);
    return TovikBridgeHandledResponse{TovikBridgeResponse::error(envelope), std::nullopt, std::nullopt, std::nullopt};
}

std::optional<std::string>
TovikBridgeServer::exactScrollCompatibilityRefusal(const TovikBridgeRequest& request,
                                                   const TovikBridgeOperationSessionClaim& claim,
                                                   const OperationReceiptEncodingContext& context) const {
    if (request.unwrappedOperationRequest().operation() != TovikBridgeOperation::targetedScroll) return std::nullopt;
    if (isBackgroundScrollRuntimeCompatible(request, claim.negotiatedCapabilities())) return std::nullopt;
    return encodeAttestedResponse(requestPinnedExactWindowScrollRuntimeRefusal(context.plan), {}, std::nullopt,
                                  context);
}

TovikBridgeHandledResponse TovikBridgeServer::executeAttestedOperation(
    const TovikBridgeRequestPlan& plan, const TovikBridgeOperationSessionClaim& claim,
    const platform::UUID& clientInstanceID, const TovikBridgePeer& peer,
    const AttestedRouting& route) {
    const auto& capabilities = claim.negotiatedCapabilities();
    // Refused before the attested semantics are bound: its projected form is the one a client
    // without them reads.
    if (plan.request().requiresCompositeTypeDeliverySupport() && !capabilities.compositeTypeDelivery)
        return compositeTypeDeliveryRefusal(plan);

    const TovikBridgeBrowserHandoffOperationContext handoff{claim.requestID(), clientInstanceID, peer};
    TovikBridgeHandledResponse handled =
        TovikBridgeRequestContext::negotiatedSessionCapabilities().withValue(capabilities, [&] {
            return TovikBridgeRequestContext::browserHandoffOperation().withValue(handoff, [&] {
                return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(
                    true, [&] { return terminalResponse(plan, peer, route); });
            });
        });
    if (const auto* error = handled.response.as<TovikBridgeResponse::Error>())
        handled.response = TovikBridgeResponse::error(targetlessReadOnlyFailureEnvelope(error->value, plan));
    return handled;
}

} // namespace tovik::bridge
