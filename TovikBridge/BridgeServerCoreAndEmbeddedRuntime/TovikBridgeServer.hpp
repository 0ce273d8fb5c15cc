#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PermissionsStatus.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOwnerLease.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionRunning.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeNegotiatedSessionCapabilities.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgePeer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikDaemonControlProviding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHostKind.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgePermissionKind.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeProcessGenerationObservationRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeProcessGenerationObservationResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeTargetedClickRequest.hpp"
#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserHandoffGrantRegistry.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeServing.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeHandledResponse.hpp"
#include "TovikFoundation/SharedVocabulary/ScreenCaptureKitReadiness.hpp"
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

// A client that negotiated without operation receipts: the version it negotiated, and when.
struct TovikBridgeReceiptlessNegotiation {
    TovikBridgeProtocolVersion protocolVersion;
    platform::ContinuousClock::time_point recordedAt;
};

// The bridge host: turns the bytes of one request into the bytes of one response. One instance
// per host, built before the host binds its socket and kept for the host's whole life. Built,
// used and released in the main domain; held by `std::shared_ptr` (its ScreenCaptureKit
// preparation holds it weakly).
class TovikBridgeServer final : public std::enable_shared_from_this<TovikBridgeServer> {
public:
    using HostCapabilities = std::set<std::string>;
    using SupportedVersions = TovikBridgeServing::SupportedVersions;
    using OwnerReceipt = automation::ScreenCaptureKitOwnerLease::OwnerReceipt;
    using WindowOwnerProcessIdentifierProvider = std::function<std::optional<std::int32_t>(std::uint32_t)>;
    using WindowBoundsProvider = std::function<std::optional<platform::Rect>(std::uint32_t)>;
    using MaximizedVisibleWorkAreaProvider = std::function<std::optional<platform::Rect>(platform::Rect)>;
    using ProcessStartIdentityProvider = std::function<std::optional<std::uint64_t>(std::int32_t)>;
    using ProcessPresenceProvider = std::function<std::optional<bool>(std::int32_t)>;
    using PermissionStatusEvaluator = std::function<automation::PermissionsStatus(bool)>;

    static constexpr double defaultScreenCaptureKitOwnershipPreparationTimeoutSeconds = 9.0;

    // What the server is built from, in the order of its construction's arguments. An empty
    // callable stands for an absent optional one; the defaults are the built-in values.
    struct Parameters {
        std::shared_ptr<TovikBridgeServiceProviding> services;
        TovikBridgeHostKind hostKind = TovikBridgeHostKind::gui;
        std::set<std::string> allowlistedTeams;
        std::set<std::string> allowlistedBundles;
        SupportedVersions supportedVersions{{1, 0}, {1, 43}};
        std::int64_t operationReceiptSessionCapacity = 16384;
        std::set<TovikBridgeOperation> allowedOperations;
        std::optional<TovikBridgeHostIdentity> hostIdentity;
        HostCapabilities hostCapabilities;
        std::optional<std::string> servingSocketPath;
        std::shared_ptr<TovikDaemonControlProviding> daemonControl;
        std::shared_ptr<automation::DesktopMutationWatermarkStore> desktopMutationWatermarkStore;
        std::shared_ptr<automation::DesktopOperationLaneCoordinator> desktopOperationLaneCoordinator;
        // Run once, in the main domain, while the server is built.
        std::function<void()> screenCaptureKitProcessCapabilityRegistrar =
            automation::ScreenCaptureKitOwnerLease::registerCurrentProcessCapability;
        std::function<void()> screenCaptureKitOwnershipPreparer =
            automation::ScreenCaptureKitOwnerLease::awaitCurrentProcessCapabilityPreparation;
        std::function<OwnerReceipt()> screenCaptureKitOwnerClaimProvider = defaultScreenCaptureKitOwnerClaim;
        double screenCaptureKitOwnershipPreparationTimeoutSeconds =
            defaultScreenCaptureKitOwnershipPreparationTimeoutSeconds;
        std::function<bool()> postEventAccessEvaluator;
        std::function<bool()> postEventAccessRequester;
        PermissionStatusEvaluator permissionStatusEvaluator;
        std::function<void(std::int32_t)> automationActivityObserver;
        WindowOwnerProcessIdentifierProvider windowOwnerProcessIdentifierProvider =
            defaultWindowOwnerProcessIdentifier;
        WindowBoundsProvider windowBoundsProvider = defaultWindowBounds;
        MaximizedVisibleWorkAreaProvider maximizedVisibleWorkAreaProvider;
        ProcessStartIdentityProvider processStartIdentityProvider = defaultProcessStartIdentity;
        ProcessPresenceProvider processPresenceProvider;
        std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding> browserSessionBootstrapProvider;
        std::int64_t browserHandoffGrantCapacity = 128;
        std::int64_t browserHandoffGrantLifetimeMilliseconds = 60000;
        std::function<std::int64_t()> browserHandoffClock = defaultBrowserHandoffClock;
        platform::json::CoderOptions encoder = platform::json::CoderOptions::bridge();
        platform::json::CoderOptions decoder = platform::json::CoderOptions::bridge();
        // How the bounded preparation wait sleeps out its time-out (seconds) on the continuous
        // clock; throws when interrupted.
        std::function<void(double)> screenCaptureKitOwnershipPreparationTimer = defaultPreparationTimer;
    };

    // ---- Construction (TovikBridgeServer+Construction.cpp)
    //
    // Never fails. A hand-off grant capacity or lifetime below 1 stops the process.
    explicit TovikBridgeServer(Parameters parameters);
    TovikBridgeServer(const TovikBridgeServer&) = delete;
    TovikBridgeServer& operator=(const TovikBridgeServer&) = delete;

    const std::shared_ptr<TovikBridgeServiceProviding>& services() const { return services_; }
    TovikBridgeHostKind hostKind() const { return hostKind_; }
    const std::set<std::string>& allowlistedTeams() const { return allowlistedTeams_; }
    const std::set<std::string>& allowlistedBundles() const { return allowlistedBundles_; }
    const SupportedVersions& supportedVersions() const { return supportedVersions_; }
    std::int64_t operationReceiptSessionCapacity() const { return operationReceiptSessionCapacity_; }
    const std::set<TovikBridgeOperation>& allowedOperations() const { return allowedOperations_; }
    const std::optional<TovikBridgeHostIdentity>& hostIdentity() const { return hostIdentity_; }
    const HostCapabilities& hostCapabilities() const { return hostCapabilities_; }
    const std::optional<ScreenCaptureKitReadiness>& screenCaptureKitReadiness() const {
        return screenCaptureKitReadiness_;
    }
    bool supportsBrowserHandoffMaintenance() const { return supportsBrowserHandoffMaintenance_; }
    const std::optional<std::string>& servingSocketPath() const { return servingSocketPath_; }
    const std::shared_ptr<TovikBridgeAgentExecutionRunning>& agentExecutionRunner() const {
        return agentExecutionRunner_;
    }
    const std::shared_ptr<TovikDaemonControlProviding>& daemonControl() const { return daemonControl_; }
    const std::function<bool()>& postEventAccessRequester() const { return postEventAccessRequester_; }
    const PermissionStatusEvaluator& permissionStatusEvaluator() const { return permissionStatusEvaluator_; }
    const WindowOwnerProcessIdentifierProvider& windowOwnerProcessIdentifierProvider() const {
        return windowOwnerProcessIdentifierProvider_;
    }
    const WindowBoundsProvider& windowBoundsProvider() const { return windowBoundsProvider_; }
    const MaximizedVisibleWorkAreaProvider& maximizedVisibleWorkAreaProvider() const {
        return maximizedVisibleWorkAreaProvider_;
    }
    const ProcessStartIdentityProvider& processStartIdentityProvider() const { return processStartIdentityProvider_; }
    const ProcessPresenceProvider& processPresenceProvider() const { return processPresenceProvider_; }
    const std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding>& browserSessionBootstrapProvider() const {
        return browserSessionBootstrapProvider_;
    }
    TovikBridgeBrowserHandoffGrantRegistry& browserHandoffGrantRegistry() { return browserHandoffGrantRegistry_; }
    const std::shared_ptr<automation::DesktopMutationWatermarkStore>& desktopMutationWatermarkStore() const {
        return desktopMutationWatermarkStore_;
    }
    const std::shared_ptr<automation::DesktopOperationLaneCoordinator>& desktopOperationLaneCoordinator() const {
        return desktopOperationLaneCoordinator_;
    }
    const std::function<OwnerReceipt()>& screenCaptureKitOwnerClaimProvider() const {
        return screenCaptureKitOwnerClaimProvider_;
    }
    double screenCaptureKitOwnershipPreparationTimeoutSeconds() const {
        return screenCaptureKitOwnershipPreparationTimeoutSeconds_;
    }
    const std::function<void(std::int32_t)>& automationActivityObserver() const { return automationActivityObserver_; }
    const platform::json::CoderOptions& encoder() const { return encoder_; }
    const platform::json::CoderOptions& decoder() const { return decoder_; }

    // The built-in providers.
    static OwnerReceipt defaultScreenCaptureKitOwnerClaim();
    static std::optional<std::int32_t> defaultWindowOwnerProcessIdentifier(std::uint32_t windowID);
    static std::optional<platform::Rect> defaultWindowBounds(std::uint32_t windowID);
    static std::optional<std::uint64_t> defaultProcessStartIdentity(std::int32_t processIdentifier);
    // Present, absent or unknown, through the process seam.
    static std::optional<bool> defaultProcessPresence(std::int32_t processIdentifier);
    // Whole milliseconds since 1970, rounded down.
    static std::int64_t defaultBrowserHandoffClock();
    static void defaultPreparationTimer(double seconds);

    // ---- ScreenCaptureKit ownership (TovikBridgeServer+ScreenCaptureKit.cpp)

    // The first readiness: none without ownership support, `unavailable` without failure once
    // registered, the registration's failure otherwise.
    static std::optional<ScreenCaptureKitReadiness>
    registerScreenCaptureKitCapability(bool supported, const std::function<void()>& register_);
    // Prepares this process's capability once, waiting at most the time-out, and publishes the
    // result. Throws only a cancellation error.
    void prepareScreenCaptureKitOwnershipForServing();
    // Refuses the capture family and ScreenCaptureKit-capable observations whose readiness does
    // not permit an attempt, with the readiness's diagnostic.
    void validateScreenCaptureKitReadiness(const TovikBridgeRequest& request) const;
    // The one preparation run of this server, once made; it ends after publishing its own result.
    const std::optional<platform::Task<ScreenCaptureKitReadiness>>& screenCaptureKitOwnershipPreparationTask() const {
        return screenCaptureKitOwnershipPreparationTask_;
    }

    // ---- Operation advertisement and receiptless negotiation (TovikBridgeServer+Advertisement.cpp)

    struct HandshakeOperations {
        std::vector<TovikBridgeOperation> advertised;
        std::set<TovikBridgeOperation> enabled;
    };
    std::set<TovikBridgeOperation> allowedOperationsToAdvertise() const;
    std::set<TovikBridgeOperation> operationsCompatibleWithNegotiatedVersion(
        const std::set<TovikBridgeOperation>& operations, TovikBridgeProtocolVersion negotiated,
        bool usesAttestedOperationReceipts) const;
    HandshakeOperations handshakeOperations(TovikBridgeProtocolVersion negotiated,
                                            const automation::PermissionsStatus& permissions,
                                            bool usesAttestedOperationReceipts) const;
    std::set<TovikBridgeOperation> effectiveAllowedOperations(const TovikBridgeRequest& request,
                                                              const automation::PermissionsStatus& permissions) const;
    static std::set<TovikBridgePermissionKind> grantedPermissions(const automation::PermissionsStatus& status);
    static void applyExactDialogInputPermissionContract(bool supportsAttestedOperationReceipts,
                                                        const std::vector<TovikBridgeOperation>& advertisedOperations,
                                                        const automation::PermissionsStatus& permissions,
                                                        std::set<TovikBridgeOperation>& enabledOperations,
                                                        std::map<std::string, std::vector<std::string>>& permissionTags);
    void applyRequestPinnedExactWindowScrollCapability(bool supportsAttestedOperationReceipts,
                                                       TovikBridgeProtocolVersion negotiated,
                                                       const std::vector<TovikBridgeOperation>& advertisedOperations,
                                                       const std::set<TovikBridgeOperation>& enabledOperations,
                                                       HostCapabilities& capabilities) const;
    void recordReceiptlessNegotiation(const std::optional<TovikBridgePeer>& peer,
                                      TovikBridgeProtocolVersion protocolVersion);
    std::optional<TovikBridgeProtocolVersion> receiptlessProtocolVersion(const std::optional<TovikBridgePeer>& peer);
    // Forgets a peer's record once an operation session is made for it.
    void removeReceiptlessNegotiation(const TovikBridgeLivePeerIdentity& identity);
    static constexpr std::int64_t receiptlessNegotiationCapacity = 1024;
    std::int64_t receiptlessNegotiationCount() const;
    static TovikBridgeErrorEnvelope invalidRequest(const TovikBridgeRequest& request);

    // ---- Process-generation observation and certification caller (TovikBridgeServer+ProcessGeneration.cpp)

    TovikBridgeProcessGenerationObservationResponse
    handleProcessGenerationObservation(const TovikBridgeProcessGenerationObservationRequest& request) const;
    // Only the authenticated command-line program of the maker's own team, as this user, with a
    // live identity matching in every field. Without a configured maker team nobody qualifies.
    static void requireCertificationCaller(const std::optional<TovikBridgePeer>& peer);
    // The same check against a given maker team (nothing: no team, nobody qualifies).
    static void requireCertificationCaller(const std::optional<TovikBridgePeer>& peer,
                                           const std::optional<std::string>& makerTeamID);

    // ---- Peer authorisation and operation access (TovikBridgeServer+Admission.cpp)

    void validatePeerAuthorization(const std::optional<TovikBridgePeer>& peer) const;
    void validateOperationAccess(const TovikBridgeRequestPlan& plan, const std::optional<TovikBridgePeer>& peer,
                                 const automation::PermissionsStatus& permissions,
                                 const std::set<TovikBridgeOperation>& effectiveOps);
    static std::set<TovikBridgePermissionKind> requiredPermissions(const TovikBridgeRequest& request);
    // Whether the session can keep an exact-window scroll receipt (and, for a coordinate scroll,
    // scroll in the background at a point).
    static bool isBackgroundScrollRuntimeCompatible(
        const TovikBridgeRequest& request, const std::optional<TovikBridgeNegotiatedSessionCapabilities>& capabilities);
    static TovikBridgeErrorEnvelope requestPinnedExactWindowScrollRuntimeIncompatibleEnvelope(bool requiresCoordinates);
    static bool defersClassicScreenRecordingPermission(const TovikBridgeRequest& request,
                                                       const HostCapabilities& hostCapabilities,
                                                       const std::set<TovikBridgeOperation>& allowedOperations);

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

    // ---- Application and window requests (TovikBridgeServer+ApplicationRequests.cpp,
    // TovikBridgeServer+WindowRequests.cpp)
    //
    // Called by the authorised dispatch once the peer and the operation are admitted and the
    // lanes are taken; in the main domain. The reads answer the service's value unchanged in
    // both result forms and record no mutation; service errors pass unchanged. A legacy unhide
    // is refused before anything is dispatched. The mutations are not served by this host yet
    // and are refused by name, before dispatch; a request of any other operation is answered
    // with the invalid-request envelope.

    TovikBridgeHandledResponse handleApplicationRequest(const TovikBridgeRequest& request);
    TovikBridgeHandledResponse handleWindowRequest(const TovikBridgeRequest& request);

private:
    struct LiveIdentityOrder {
        bool operator()(const TovikBridgeLivePeerIdentity& a, const TovikBridgeLivePeerIdentity& b) const {
            return std::tie(a.auditToken, a.processIdentifier, a.processIdentifierVersion, a.effectiveUserIdentifier,
                            a.processStartIdentity, a.codeSignatureHash) <
                   std::tie(b.auditToken, b.processIdentifier, b.processIdentifierVersion, b.effectiveUserIdentifier,
                            b.processStartIdentity, b.codeSignatureHash);
        }
    };

    void publishScreenCaptureKitOwnershipPreparation(const ScreenCaptureKitReadiness& readiness);
    static ScreenCaptureKitReadiness
    awaitScreenCaptureKitOwnershipPreparation(const platform::Task<ScreenCaptureKitReadiness>& task,
                                              double timeoutSeconds, const std::function<void(double)>& timer);
    bool isValidReceiptlessIdentity(const TovikBridgeLivePeerIdentity& identity) const;
    void pruneReceiptlessNegotiations();

    void validateOperationPermissions(const TovikBridgeRequest& request,
                                      const automation::PermissionsStatus& permissions,
                                      const std::set<TovikBridgeOperation>& effectiveOps) const;
    void validateProcessGenerationBoundElementMutationAccess(const TovikBridgeRequest& request,
                                                             const std::optional<TovikBridgePeer>& peer) const;
    static void validateTargetedClickAccess(const TovikBridgeTargetedClickRequest& request,
                                            const automation::PermissionsStatus& permissions);

    std::shared_ptr<TovikBridgeServiceProviding> services_;
    TovikBridgeHostKind hostKind_;
    std::set<std::string> allowlistedTeams_;
    std::set<std::string> allowlistedBundles_;
    SupportedVersions supportedVersions_;
    std::int64_t operationReceiptSessionCapacity_;
    std::set<TovikBridgeOperation> allowedOperations_;
    std::optional<TovikBridgeHostIdentity> hostIdentity_;
    HostCapabilities hostCapabilities_;
    std::optional<ScreenCaptureKitReadiness> screenCaptureKitReadiness_;
    bool supportsBrowserHandoffMaintenance_ = false;
    std::optional<std::string> servingSocketPath_;
    std::shared_ptr<TovikBridgeAgentExecutionRunning> agentExecutionRunner_;
    std::shared_ptr<TovikDaemonControlProviding> daemonControl_;
    std::function<bool()> postEventAccessRequester_;
    PermissionStatusEvaluator permissionStatusEvaluator_;
    WindowOwnerProcessIdentifierProvider windowOwnerProcessIdentifierProvider_;
    WindowBoundsProvider windowBoundsProvider_;
    MaximizedVisibleWorkAreaProvider maximizedVisibleWorkAreaProvider_;
    ProcessStartIdentityProvider processStartIdentityProvider_;
    ProcessPresenceProvider processPresenceProvider_;
    std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding> browserSessionBootstrapProvider_;
    TovikBridgeBrowserHandoffGrantRegistry browserHandoffGrantRegistry_;
    std::shared_ptr<automation::DesktopMutationWatermarkStore> desktopMutationWatermarkStore_;
    std::shared_ptr<automation::DesktopOperationLaneCoordinator> desktopOperationLaneCoordinator_;
    std::function<void()> screenCaptureKitOwnershipPreparer_;
    std::function<OwnerReceipt()> screenCaptureKitOwnerClaimProvider_;
    double screenCaptureKitOwnershipPreparationTimeoutSeconds_;
    std::function<void(double)> screenCaptureKitOwnershipPreparationTimer_;
    std::optional<platform::Task<ScreenCaptureKitReadiness>> screenCaptureKitOwnershipPreparationTask_;
    std::optional<ScreenCaptureKitReadiness> completedScreenCaptureKitOwnershipPreparation_;
    std::function<void(std::int32_t)> automationActivityObserver_;
    platform::json::CoderOptions encoder_;
    platform::json::CoderOptions decoder_;
    platform::log::Logger logger_{"app.tovik.bridge", "server"};
    std::map<TovikBridgeLivePeerIdentity, TovikBridgeReceiptlessNegotiation, LiveIdentityOrder>
        receiptlessNegotiations_;

    static std::optional<TovikBridgeErrorEnvelope> captureOrActionFailureEnvelope(const std::exception_ptr& error);
    static std::optional<TovikBridgeErrorEnvelope> bridgeErrorEnvelope(const TovikError& error,
                                                                       TovikBridgeOperation operation);
    static std::optional<TovikBridgeErrorEnvelope> bridgeErrorEnvelope(const automation::NotFoundError& error,
                                                                       TovikBridgeOperation operation);
    static TovikBridgeErrorEnvelope notFoundEnvelope(const TovikError& error, TovikBridgeErrorKind kind,
                                                     std::optional<std::string> context);
};

} // namespace tovik::bridge
