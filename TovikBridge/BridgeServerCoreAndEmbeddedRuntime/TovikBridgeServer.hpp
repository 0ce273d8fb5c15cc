#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServiceProviding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorKind.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHostIdentity.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeProtocolVersion.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
class NotFoundError;
}

namespace tovik::bridge {

// The bridge host: turns the bytes of one request into the bytes of one response. This part
// holds what the server decides from its configuration alone: the capability tags it
// advertises and the envelope every escaping error becomes.
class TovikBridgeServer {
public:
    using HostCapabilities = std::set<std::string>;

    // ---- Advertised capability tags (TovikBridgeServer+Capabilities.cpp)
    //
    // Computed once while the server is built, in this order: the protocol tags, the browser
    // tags, the snapshot and element tags, then (after the ScreenCaptureKit registration) the
    // identity and dialog tags, the capture tags, the policy tags and the input and lifecycle
    // tags. `allowedOperations` is the allow-list without the AppleScript probe; every service
    // capability is asked of the services' dynamic type.

    static HostCapabilities protocolHostCapabilities(HostCapabilities capabilities,
                                                     TovikBridgeProtocolVersion supportedVersionsUpperBound,
                                                     bool supportsExplicitSnapshotPublication);
    static void updateBrowserCapabilities(
        HostCapabilities& capabilities, const TovikBridgeServiceProviding& services,
        TovikBridgeProtocolVersion supportedVersionsUpperBound, const std::set<TovikBridgeOperation>& allowedOperations,
        const std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding>& browserSessionBootstrapProvider);
    static void updateSnapshotAndElementCapabilities(HostCapabilities& capabilities,
                                                     const TovikBridgeServiceProviding& services,
                                                     TovikBridgeProtocolVersion supportedVersionsUpperBound,
                                                     const std::set<TovikBridgeOperation>& allowedOperations);
    static void updateIdentityAndDialogCapabilities(HostCapabilities& capabilities,
                                                    const TovikBridgeServiceProviding& services,
                                                    const std::optional<TovikBridgeHostIdentity>& hostIdentity,
                                                    const std::set<TovikBridgeOperation>& allowedOperations);
    // `registeredOwnership`: the services support ScreenCaptureKit process ownership and its
    // registration left no failure.
    static void updateCaptureCapabilities(HostCapabilities& capabilities, const TovikBridgeServiceProviding& services,
                                          const std::set<TovikBridgeOperation>& allowedOperations,
                                          bool registeredOwnership);
    static void updatePolicyCapabilities(HostCapabilities& capabilities, const TovikBridgeServiceProviding& services,
                                         TovikBridgeProtocolVersion supportedVersionsUpperBound,
                                         const std::set<TovikBridgeOperation>& allowedOperations,
                                         bool hasServingSocketPath, bool hasAgentExecutionRunner);
    static void updateBackgroundCoordinateScrollCapability(HostCapabilities& capabilities,
                                                           const TovikBridgeServiceProviding& services,
                                                           TovikBridgeProtocolVersion supportedVersionsUpperBound);
    static void updateInputAndLifecycleCapabilities(HostCapabilities& capabilities,
                                                    const TovikBridgeServiceProviding& services,
                                                    TovikBridgeProtocolVersion supportedVersionsUpperBound,
                                                    const std::set<TovikBridgeOperation>& allowedOperations);
    // The automation is an outcome provider and an element-action service that binds its
    // mutations to a process generation.
    static bool supportsProcessGenerationBoundElementMutationProvider(
        const std::shared_ptr<automation::UIAutomationServiceProtocol>& automation);

    // ---- Error envelopes (TovikBridgeServer+ErrorEnvelopes.cpp)

    // Exactly one envelope for any error escaping while `operation` is served; an envelope
    // thrown by a handler passes unchanged.
    static TovikBridgeErrorEnvelope bridgeErrorEnvelope(const std::exception_ptr& error,
                                                        TovikBridgeOperation operation);
    // The snapshot id a finished desktop observation answered with.
    static std::optional<std::string> preservedSnapshotID(const TovikBridgeRequest& request,
                                                          const std::optional<TovikBridgeResponse>& response);

    // ---- Browser hooks (TovikBridgeServer+BrowserHooks.cpp)
    //
    // Browser sessions are not carried by this host yet, so every hook fails closed: no request
    // holds a handoff reservation, no execute request carries a receipt that binds it, and no
    // scoped browser request is complete.

    static std::optional<platform::UUID> browserHandoffReservationID(const TovikBridgeRequest& request,
                                                                     const platform::UUID& requestID);
    void abandonBrowserHandoffReservation(const std::optional<platform::UUID>& reservationID);
    static TovikBridgeBrowserConnectionReceipt
    validatedBrowserExecutionReceipt(const TovikBridgeBrowserExecuteRequest& request);
    static void validateBrowserSessionRequest(const TovikBridgeRequest& request);

private:
    static std::optional<TovikBridgeErrorEnvelope> captureOrActionFailureEnvelope(const std::exception_ptr& error);
    static std::optional<TovikBridgeErrorEnvelope> bridgeErrorEnvelope(const TovikError& error,
                                                                       TovikBridgeOperation operation);
    static std::optional<TovikBridgeErrorEnvelope> bridgeErrorEnvelope(const automation::NotFoundError& error,
                                                                       TovikBridgeOperation operation);
    static TovikBridgeErrorEnvelope notFoundEnvelope(const TovikError& error, TovikBridgeErrorKind kind,
                                                     std::optional<std::string> context);
};

} // namespace tovik::bridge
