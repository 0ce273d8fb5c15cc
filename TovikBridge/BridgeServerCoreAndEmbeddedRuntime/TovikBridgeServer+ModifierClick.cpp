#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeDispatchRefusal.hpp"

#include "TovikAutomationKit/AutomationVocabulary/ForegroundModifierClickServiceProtocol.hpp"

namespace tovik::bridge {

TovikBridgeHandledResponse
TovikBridgeServer::handleForegroundModifierClick(const TovikBridgeForegroundModifierClickRequest& request) {
    const auto service = std::dynamic_pointer_cast<automation::ForegroundModifierClickServiceProtocol>(
        services_->automation());
    const auto snapshots = services_->snapshots();
    if (!service || !service->supportsForegroundModifierClick() ||
        !service->supportsForegroundModifierClickSnapshotLease() || !snapshots ||
        !snapshots->supportsSnapshotMutationLeases())
        throw hostRefusalBeforeDispatch(
            TovikBridgeErrorCode::operationNotSupported,
            "Host-leased foreground modifier-click is not supported by this bridge host");
    if (automationActivityObserver_)
        automationActivityObserver_(request.request.windowIdentity.ownerProcessIdentifier);
    // The click always reports its own outcome; no outcome provider is asked for.
    const auto result = service->foregroundModifierClickWithOutcome(request.request);
    return handledActionResponse(TovikBridgeResponse::foregroundModifierClickResult(result.payload), result,
                                 TargetDisposition::requestPinned());
}

} // namespace tovik::bridge
