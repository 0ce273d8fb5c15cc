#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"

namespace tovik::bridge {

// The keys are never destroyed: detached threads may still read them while the process exits.

const platform::TaskLocal<TovikBridgeRequestContext::ClientConnectionProbe>&
TovikBridgeRequestContext::clientConnectionProbe() {
    static const auto* value = new platform::TaskLocal<ClientConnectionProbe>();
    return *value;
}

const platform::TaskLocal<std::shared_ptr<TovikBridgeOperationReceiptAuthority>>&
TovikBridgeRequestContext::operationReceiptAuthority() {
    static const auto* value =
        new platform::TaskLocal<std::shared_ptr<TovikBridgeOperationReceiptAuthority>>();
    return *value;
}

// The plans' own value: the host binds it here, the rules read it without knowing the host.
const platform::TaskLocal<bool>& TovikBridgeRequestContext::usesAttestedOperationResultSemantics() {
    return TovikBridgeOperationResultSemantics::usesAttestedOperationResultSemantics();
}

const platform::TaskLocal<std::optional<TovikBridgeNegotiatedSessionCapabilities>>&
TovikBridgeRequestContext::negotiatedSessionCapabilities() {
    static const auto* value =
        new platform::TaskLocal<std::optional<TovikBridgeNegotiatedSessionCapabilities>>();
    return *value;
}

const platform::TaskLocal<std::optional<TovikBridgeBrowserHandoffOperationContext>>&
TovikBridgeRequestContext::browserHandoffOperation() {
    static const auto* value =
        new platform::TaskLocal<std::optional<TovikBridgeBrowserHandoffOperationContext>>();
    return *value;
}

void TovikBridgeRequestContext::checkRequestIsActive() {
    platform::checkCancellation();
    const ClientConnectionProbe probe = clientConnectionProbe().get();
    if (probe && !probe())
        throw platform::CancellationError();
}

} // namespace tovik::bridge
