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
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGating.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardService.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/AutomationVocabulary/PermissionsStatus.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOwnerLease.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionRunning.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeNegotiatedSessionCapabilities.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServiceProviding.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikDaemonControlProviding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionPreReleaseError.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorKind.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHandshake.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHostIdentity.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHostKind.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgePermissionKind.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeProcessGenerationObservationRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeProcessGenerationObservationResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeProtocolVersion.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeTargetedClickRequest.hpp"
#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserHandoffGrantRegistry.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeServing.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeHandledResponse.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgePeer.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionResult.hpp"
#include "TovikFoundation/SharedVocabulary/ScreenCaptureKitReadiness.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
// Attested operations
#include "Platform/Core/Concurrency/TaskLocal.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DockServiceActionResultProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuServiceExactLeafActionResultProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuServiceGenerationPinnedActionResultProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionOutcomeProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowManagementActionResultProviding.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptAuthority.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeAttestedOperationRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptPayload.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeHandledResponse.hpp"
// Held pointer owners
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerLifecycleError.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerLifecycleServiceProtocol.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeHeldPointerOwnerBinding.hpp"

namespace tovik::automation {
class NotFoundError;
class TargetedClickServiceProtocol;
class TargetedTypeServiceProtocol;
} // namespace tovik::automation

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
class TovikBridgeServer final : public TovikBridgeServing,
                                public std::enable_shared_from_this<TovikBridgeServer> {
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
        SupportedVersions supportedVersions{{1, 0}, {1, 44}};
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
        // How the handoff registry sleeps out its bootstrap and clean-up time limits; none sleeps
        // the task on the continuous clock.
        TovikBridgeBrowserHandoffGrantRegistry::Sleeper browserHandoffSleeper;
        // Whom the handoff registry lets claim another run's grant; the build's release teams and
        // this process's user when none is given.
        std::optional<TovikBridgeBrowserHandoffCallerTrust> browserHandoffCallerTrust;
        platform::json::CoderOptions encoder = platform::json::CoderOptions::bridge();
        platform::json::CoderOptions decoder = platform::json::CoderOptions::bridge();
        // How the bounded preparation wait sleeps out its time-out (seconds) on the continuous
        // clock; throws when interrupted.
        std::function<void(double)> screenCaptureKitOwnershipPreparationTimer = defaultPreparationTimer;
        // The cross-process paste transaction that clipboard writes and literal inserts hold;
        // none: the gate on the user's standard lock file.
        std::shared_ptr<automation::ClipboardPasteTransactionGating> clipboardPasteTransactionGate;
    };

    // ---- Construction (TovikBridgeServer+Construction.cpp)
    //
    // Never fails. A hand-off grant capacity or lifetime below 1 stops the process.
    explicit TovikBridgeServer(Parameters parameters);
    TovikBridgeServer(const TovikBridgeServer&) = delete;
    TovikBridgeServer& operator=(const TovikBridgeServer&) = delete;

    const std::shared_ptr<TovikBridgeServiceProviding>& services() const { return services_; }
    // The services' clipboard, taken once at construction: every clipboard request and literal
    // insert of this server goes through this one instance. None when the services have none.
    const std::shared_ptr<automation::ClipboardService>& literalInsertClipboard() const {
        return literalInsertClipboard_;
    }
    const std::shared_ptr<automation::ClipboardPasteTransactionGating>&
    clipboardPasteTransactionGate() const {
        return clipboardPasteTransactionGate_;
    }
    TovikBridgeHostKind hostKind() const { return hostKind_; }
    const std::set<std::string>& allowlistedTeams() const { return allowlistedTeams_; }
    const std::set<std::string>& allowlistedBundles() const { return allowlistedBundles_; }
    SupportedVersions supportedVersions() const override { return supportedVersions_; }
    std::int64_t operationReceiptSessionCapacity() const override { return operationReceiptSessionCapacity_; }
    const std::set<TovikBridgeOperation>& allowedOperations() const { return allowedOperations_; }
    const std::optional<TovikBridgeHostIdentity>& hostIdentity() const { return hostIdentity_; }
    const HostCapabilities& hostCapabilities() const { return hostCapabilities_; }
    const std::optional<ScreenCaptureKitReadiness>& screenCaptureKitReadiness() const {
        return screenCaptureKitReadiness_;
    }
    bool supportsBrowserHandoffMaintenance() const override { return supportsBrowserHandoffMaintenance_; }
    const std::optional<std::string>& servingSocketPath() const { return servingSocketPath_; }
    const std::shared_ptr<TovikBridgeAgentExecutionRunning>& agentExecutionRunner() const {
        return agentExecutionRunner_;
    }
    // Replaces the runner the initializer chose (tests script a run with it); in the main domain.
    void setAgentExecutionRunner(std::shared_ptr<TovikBridgeAgentExecutionRunning> runner) {
        agentExecutionRunner_ = std::move(runner);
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
    const ProcessStartIdentityProvider& processStartIdentityProvider() const {
        return processStartIdentityProvider_;
    }
    const ProcessPresenceProvider& processPresenceProvider() const { return processPresenceProvider_; }
    const std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding>&
    browserSessionBootstrapProvider() const {
        return browserSessionBootstrapProvider_;
    }
    TovikBridgeBrowserHandoffGrantRegistry& browserHandoffGrantRegistry() {
        return *browserHandoffGrantRegistry_;
    }
    const std::shared_ptr<automation::DesktopMutationWatermarkStore>& desktopMutationWatermarkStore() const {
        return desktopMutationWatermarkStore_;
    }
    const std::shared_ptr<automation::DesktopOperationLaneCoordinator>&
    desktopOperationLaneCoordinator() const {
        return desktopOperationLaneCoordinator_;
    }
    const std::function<OwnerReceipt()>& screenCaptureKitOwnerClaimProvider() const {
        return screenCaptureKitOwnerClaimProvider_;
    }
    double screenCaptureKitOwnershipPreparationTimeoutSeconds() const {
        return screenCaptureKitOwnershipPreparationTimeoutSeconds_;
    }
    const std::function<void(std::int32_t)>& automationActivityObserver() const {
        return automationActivityObserver_;
    }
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
    void prepareScreenCaptureKitOwnershipForServing() override;
    // Refuses the capture family and ScreenCaptureKit-capable observations whose readiness does
    // not permit an attempt, with the readiness's diagnostic.
    void validateScreenCaptureKitReadiness(const TovikBridgeRequest& request) const;
    // The one preparation run of this server, once made; it ends after publishing its own result.
    const std::optional<platform::Task<ScreenCaptureKitReadiness>>&
    screenCaptureKitOwnershipPreparationTask() const {
        return screenCaptureKitOwnershipPreparationTask_;
    }

    // ---- Operation advertisement and receiptless negotiation (TovikBridgeServer+Advertisement.cpp)

    struct HandshakeOperations {
        std::vector<TovikBridgeOperation> advertised;
        std::set<TovikBridgeOperation> enabled;
    };
    std::set<TovikBridgeOperation> allowedOperationsToAdvertise() const;
    std::set<TovikBridgeOperation>
    operationsCompatibleWithNegotiatedVersion(const std::set<TovikBridgeOperation>& operations,
                                              TovikBridgeProtocolVersion negotiated,
                                              bool usesAttestedOperationReceipts) const;
    HandshakeOperations handshakeOperations(TovikBridgeProtocolVersion negotiated,
                                            const automation::PermissionsStatus& permissions,
                                            bool usesAttestedOperationReceipts) const;
    std::set<TovikBridgeOperation>
    effectiveAllowedOperations(const TovikBridgeRequest& request,
                               const automation::PermissionsStatus& permissions) const;
    static std::set<TovikBridgePermissionKind>
    grantedPermissions(const automation::PermissionsStatus& status);
    static void applyExactDialogInputPermissionContract(
        bool supportsAttestedOperationReceipts, const std::vector<TovikBridgeOperation>& advertisedOperations,
        const automation::PermissionsStatus& permissions, std::set<TovikBridgeOperation>& enabledOperations,
        std::map<std::string, std::vector<TovikBridgePermissionKind>>& permissionTags);
    // Permission kinds ordered by their raw values.
    static std::vector<TovikBridgePermissionKind>
    sortedByRawValue(const std::set<TovikBridgePermissionKind>& kinds);
    void applyRequestPinnedExactWindowScrollCapability(
        bool supportsAttestedOperationReceipts, TovikBridgeProtocolVersion negotiated,
        const std::vector<TovikBridgeOperation>& advertisedOperations,
        const std::set<TovikBridgeOperation>& enabledOperations, HostCapabilities& capabilities) const;
    void recordReceiptlessNegotiation(const std::optional<TovikBridgePeer>& peer,
                                      TovikBridgeProtocolVersion protocolVersion);
    std::optional<TovikBridgeProtocolVersion>
    receiptlessProtocolVersion(const std::optional<TovikBridgePeer>& peer);
    // Forgets a peer's record once an operation session is made for it.
    void removeReceiptlessNegotiation(const TovikBridgeLivePeerIdentity& identity);
    static constexpr std::int64_t receiptlessNegotiationCapacity = 1024;
    std::int64_t receiptlessNegotiationCount() const;
    static TovikBridgeErrorEnvelope invalidRequest(const TovikBridgeRequest& request);

    // ---- Handshake (TovikBridgeServer+Handshake.cpp)

    // Answers a client's opening request, or throws its refusal. Who the caller is comes from the
    // authenticated peer alone; what the handshake says about its client is never trusted.
    TovikBridgeResponse handleHandshake(const TovikBridgeHandshake& handshake,
                                        const std::optional<TovikBridgePeer>& peer,
                                        const automation::PermissionsStatus& permissions);
    // The envelope a failed session creation is answered with (other errors pass unchanged).
    static TovikBridgeErrorEnvelope handshakeSessionFailure(const TovikBridgeOperationReceiptError& error);

    // ---- Process-generation observation and certification caller (TovikBridgeServer+ProcessGeneration.cpp)

    TovikBridgeProcessGenerationObservationResponse
    handleProcessGenerationObservation(const TovikBridgeProcessGenerationObservationRequest& request) const;
    // Only the authenticated command-line program of the maker's own team, as this user, with a
    // live identity matching in every field. Without a configured maker team nobody qualifies.
    static void requireCertificationCaller(const std::optional<TovikBridgePeer>& peer);
    // The same check against a given maker team (nothing: no team, nobody qualifies).
    static void requireCertificationCaller(const std::optional<TovikBridgePeer>& peer,
                                           const std::optional<std::string>& makerTeamID);

    // ---- Certification producer attestation (TovikBridgeServer+Certification.cpp)

    // Fetches one piece of evidence from the request's local producer under the listener of the
    // attested operation being served. The exchange runs on a thread of its own while this
    // suspends in the main domain, so the host keeps answering meanwhile. Throws the request's
    // bounds envelope, the `operationNotSupported` envelope outside an attested operation, or
    // the exchange's own (already failed-closed) error.
    TovikBridgeCertificationProducerAttestationResponse
    handleCertificationProducerAttestation(const TovikBridgeCertificationProducerAttestationRequest& request);

    // ---- Peer authorisation and operation access (TovikBridgeServer+Admission.cpp)

    void validatePeerAuthorization(const std::optional<TovikBridgePeer>& peer) const;
    void validateOperationAccess(const TovikBridgeRequestPlan& plan,
                                 const std::optional<TovikBridgePeer>& peer,
                                 const automation::PermissionsStatus& permissions,
                                 const std::set<TovikBridgeOperation>& effectiveOps);
    static std::set<TovikBridgePermissionKind> requiredPermissions(const TovikBridgeRequest& request);
    // Whether the session can keep an exact-window scroll receipt (and, for a coordinate scroll,
    // scroll in the background at a point).
    static bool isBackgroundScrollRuntimeCompatible(
        const TovikBridgeRequest& request,
        const std::optional<TovikBridgeNegotiatedSessionCapabilities>& capabilities);
    static TovikBridgeErrorEnvelope
    requestPinnedExactWindowScrollRuntimeIncompatibleEnvelope(bool requiresCoordinates);
    static bool
    defersClassicScreenRecordingPermission(const TovikBridgeRequest& request,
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
        TovikBridgeProtocolVersion supportedVersionsUpperBound,
        const std::set<TovikBridgeOperation>& allowedOperations,
        const std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding>& browserSessionBootstrapProvider);
    static void updateSnapshotAndElementCapabilities(HostCapabilities& capabilities,
                                                     const TovikBridgeServiceProviding& services,
                                                     TovikBridgeProtocolVersion supportedVersionsUpperBound,
                                                     const std::set<TovikBridgeOperation>& allowedOperations);
    static void
    updateIdentityAndDialogCapabilities(HostCapabilities& capabilities,
                                        const TovikBridgeServiceProviding& services,
                                        const std::optional<TovikBridgeHostIdentity>& hostIdentity,
                                        const std::set<TovikBridgeOperation>& allowedOperations);
    // `registeredOwnership`: the services support ScreenCaptureKit process ownership and its
    // registration left no failure.
    static void updateCaptureCapabilities(HostCapabilities& capabilities,
                                          const TovikBridgeServiceProviding& services,
                                          const std::set<TovikBridgeOperation>& allowedOperations,
                                          bool registeredOwnership);
    static void updatePolicyCapabilities(HostCapabilities& capabilities,
                                         const TovikBridgeServiceProviding& services,
                                         TovikBridgeProtocolVersion supportedVersionsUpperBound,
                                         const std::set<TovikBridgeOperation>& allowedOperations,
                                         bool hasServingSocketPath, bool hasAgentExecutionRunner);
    static void
    updateBackgroundCoordinateScrollCapability(HostCapabilities& capabilities,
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

    // One pass over the handoff grants, its work left to settle on its own.
    void maintainBrowserHandoffGrants() override;
    // One pass that reclaims every session; whether grants, settling bootstraps or pending
    // clean-ups remain afterwards.
    bool maintainBrowserHandoffGrantsForShutdown() override;
    // The expected receipt of an execute request that names one complete existing connection
    // (process-bound, or a DevTools endpoint without process fields) on its channel under the
    // existing-live-receipt policy; otherwise an invalid-request refusal before dispatch.
    static TovikBridgeBrowserConnectionReceipt
    validatedBrowserExecutionReceipt(const TovikBridgeBrowserExecuteRequest& request);
    // Refuses, on the unwrapped request, a browser request that is incomplete or mixes root and
    // session authority, and every request that is no browser session request at all.
    static void validateBrowserSessionRequest(const TovikBridgeRequest& request);

    // ---- Browser connect and handoff reservation (TovikBridgeServer+BrowserConnect.cpp)
    //
    // Every member that suspends runs in the main domain.

    // The connection an execution is bound to, and the target its receipt records.
    struct BrowserExecutionTarget {
        TovikBridgeBrowserConnectionReceipt receipt;
        TovikBridgeHandledResponse::Mutation::TargetDisposition disposition;
    };
    // The request id itself for a connect (through any carriage) that asks for a handoff; the
    // reservation that connect holds under it.
    static std::optional<platform::UUID> browserHandoffReservationID(const TovikBridgeRequest& request,
                                                                     const platform::UUID& requestID);
    // Drops a still-reserved grant; its authorisation is discarded at the provider later, in a
    // task of its own, so no failure path waits for the host application.
    void abandonBrowserHandoffReservation(const std::optional<platform::UUID>& reservationID);
    // The attested connect: root, scoped under a session lease, or reserving a handoff grant that
    // the signed reply finalises. Only `dispatched_unverified` through the foreground browser
    // protocol with one unit, or `confirmed_no_change`, answers; the outcome leaves as `bridge`.
    TovikBridgeHandledResponse handleBrowserConnect(const TovikBridgeBrowserChannelRequest& request);
    // A connect through services that report its canonical outcome; others are refused before
    // anything is dispatched.
    DesktopActionResult<TovikBridgeBrowserStatus>
    browserConnectionResult(const TovikBridgeBrowserChannelRequest& request);
    // The connect of the plain road: the canonical connect's status, or the services' own.
    TovikBridgeBrowserStatus legacyBrowserConnectionStatus(const TovikBridgeBrowserChannelRequest& request);
    // A live Chrome generation as the handler's process target, a loopback endpoint as an
    // external browser; anything incomplete is refused before dispatch.
    TovikBridgeHandledResponse::Mutation::TargetDisposition
    browserTargetDisposition(const TovikBridgeBrowserConnectionReceipt& receipt) const;
    // The live connection, equal in every field to the one the request is bound to.
    BrowserExecutionTarget browserExecutionTarget(const TovikBridgeBrowserExecuteRequest& request);

    // ---- Browser status, disconnect and session control (TovikBridgeServer+BrowserSessions.cpp)

    // The caller of the attested operation being served.
    TovikBridgeBrowserSessionCaller authenticatedBrowserSessionCaller() const;
    // The browser family on the service graph, for the requests that do not take the attested
    // road; any other case is an invalid request.
    TovikBridgeResponse handleBrowserRequest(const TovikBridgeRequest& request);
    // One scoped session's status from the provider under a lease; only a canonical one answers.
    TovikBridgeBrowserStatus handleScopedBrowserStatus(const platform::UUID& sessionID,
                                                       const std::optional<std::string>& channel);
    // `end` through the registry (no lease), `disconnect` at the provider under a lease.
    TovikBridgeResponse handleBrowserSessionControl(const TovikBridgeBrowserSessionControlRequest& request);

    // ---- Browser execution (TovikBridgeServer+BrowserExecution.cpp)

    // Runs the calls on the exact connection the request is bound to (a scoped one under its
    // session's lease) and judges the reported progress; never reports a confirmed change.
    TovikBridgeHandledResponse handleBrowserExecute(const TovikBridgeBrowserExecuteRequest& request);
    // A mutation that dispatched nothing: accepted only as the provider's safe refusal.
    static TovikBridgeHandledResponse
    browserNoDispatchHandledResponse(const TovikBridgeBrowserExecutionResult& result,
                                     const BrowserExecutionTarget& target);
    // A dispatched mutation whose progress cannot be trusted, with its counts in the message.
    static DesktopActionFailure
    browserProviderIndeterminateFailure(std::int64_t completedCallCount,
                                        DesktopActionOutcome::DispatchUnitCount dispatchedCallCount,
                                        const std::string& causeDescription);

    // ---- Request intake (TovikBridgeServer+RequestDecoding.cpp)
    //
    // Every request leaves as the bytes of exactly one response; only `decodeRequest` and
    // `admissionRefusalResponse` throw.

    // The preflight of the raw bytes, then the decoding; every error is thrown unchanged. Both
    // this and `encodeDecodingFailure` read only the coders' options and log, so any thread may
    // call them, the main domain not held.
    TovikBridgeRequest decodeRequest(const platform::Bytes& data) override;
    platform::Bytes encodeDecodingFailure(std::exception_ptr error) override;
    platform::Bytes encodeAdmissionRefusal(const TovikBridgeRequest& request,
                                           const TovikBridgePeer& peer) override;
    platform::Bytes handleDecoded(const TovikBridgeRequest& request, const TovikBridgePeer& peer) override;
    platform::Bytes handleDecoded(const TovikBridgeRequest& request,
                                  const std::optional<TovikBridgePeer>& peer);
    // Decoding and handling in one call, for a caller with raw bytes.
    platform::Bytes decodeAndHandle(const platform::Bytes& data, const std::optional<TovikBridgePeer>& peer);
    // The capacity refusal of a request, in the vocabulary of the task's result semantics.
    static TovikBridgeResponse admissionRefusalResponse(const TovikBridgeRequest& request);
    // The bytes answering a projected action (TovikBridgeServer+ProjectedActions.cpp): the inner
    // request routed, its answer carried with the mutation's outcome; every failure is a
    // projected `error` answer. Runs on the main domain; never throws.
    std::string handleProjectedAction(const TovikBridgeProjectedActionRequest& request,
                                      const std::optional<TovikBridgePeer>& peer);
    // A projected `error` answer of `envelope`, or the plain one when even that cannot be encoded.
    std::string encodeProjectedError(const TovikBridgeErrorEnvelope& envelope);
    // The `projectedAction` case of `response` and `outcome`; outside an attested operation in
    // the legacy projection, which drops a composite outcome.
    static TovikBridgeResponse projectedCarriage(TovikBridgeResponse response,
                                                 std::optional<DesktopActionOutcome::Projection> outcome);
    // The plain road's answer to a handled request: without the optional fields no plain client
    // negotiated; failures to produce it answered by the error rule.
    platform::Bytes encodePlainAnswer(const TovikBridgeRequest& request,
                                      const TovikBridgeHandledResponse& handled);
    // What a mutating plain request is answered with when its answer could not be produced after
    // its handler ran: an internal error that says the operation may have completed.
    static TovikBridgeErrorEnvelope postDispatchFailure(const TovikBridgeErrorEnvelope& envelope,
                                                        const TovikBridgeRequest& request);
    // The same for any error the answer failed with.
    static TovikBridgeErrorEnvelope postDispatchFailure(const std::exception_ptr& error,
                                                        const TovikBridgeRequest& request);

    // ---- Routing (TovikBridgeServer+Routing.cpp)

    // Plans the request in the vocabulary of the task's result semantics and routes the plan.
    TovikBridgeHandledResponse route(const TovikBridgeRequest& request,
                                     const std::optional<TovikBridgePeer>& peer);
    // Checks peer, liveness, identifiers and access in that order, then dispatches inside the
    // daemon hooks, the barrier and the lanes. Every failure it makes leaves as an envelope in the
    // plan's canonical form; other errors of the peer and access checks pass unchanged.
    TovikBridgeHandledResponse route(const TovikBridgeRequestPlan& plan,
                                     const std::optional<TovikBridgePeer>& peer);

    // ---- Dispatch (TovikBridgeServer+Dispatch.cpp)

    // The single point where an authorised request meets the handler of its case.
    TovikBridgeHandledResponse handleAuthorized(const TovikBridgeRequest& request,
                                                const std::optional<TovikBridgePeer>& peer,
                                                const automation::PermissionsStatus& permissions);
    // The refusal of an operation whose handler this host does not carry: nothing is dispatched.
    static DesktopActionFailure operationHandlerUnavailable(TovikBridgeOperation operation);
    // A scoped session claimed by the caller of the attested operation being served, under the
    // listener's receipt authority; outside an attested operation an invalid request.
    TovikBridgeBrowserSessionBootstrapResponse
    handleBrowserSessionBootstrap(const TovikBridgeRequest& request);

    // ---- Agent execution (TovikBridgeServer+AgentExecution.cpp)

    // Serves `agentExecutionTrace`: only inside a signed-receipt session at 1.31 or later, for the
    // exact authenticated command-line peer, on a host that can launch; every refusal comes
    // before anything starts. A run that failed before its agent was released is answered as an
    // error response carrying a refusal, so that it too is signed; the runner's other errors and
    // a trace that speaks for another peer or socket are thrown.
    TovikBridgeHandledResponse handleAgentExecutionTraceRequest(const TovikBridgeRequest& request,
                                                                const std::optional<TovikBridgePeer>& peer);
    // The signed error answer to a run that failed before release.
    static TovikBridgeHandledResponse
    agentExecutionPreReleaseResponse(const TovikBridgeAgentExecutionPreReleaseError& error);

    // ---- Menu requests (TovikBridgeServer+MenuRequests.cpp)
    //
    // The ten menu operations, once the peer and the operation are admitted and the lanes are
    // taken; in the main domain. Reads pass the menu service's answer through in both result
    // forms. Under attested semantics a click must carry its pin or leaf evidence and the service
    // must offer the matching result interface (checked in that order, before anything is
    // dispatched), and its outcome and target are proven before the mutation is recorded.
    // Service errors pass unchanged; any other operation is an invalid request.
    TovikBridgeHandledResponse handleMenuRequest(const TovikBridgeRequest& request);
    // The service request of an attested menu-item click, or its refusal before dispatch.
    static automation::MenuItemActionRequest
    pinnedMenuItemRequest(const TovikBridgeMenuClickRequest& request);
    static automation::MenuItemByNameActionRequest
    pinnedMenuItemByNameRequest(const TovikBridgeMenuClickByNameRequest& request);
    // The menu service seen through one capability, or a refusal before dispatch.
    static std::shared_ptr<automation::MenuServiceGenerationPinnedActionResultProviding>
    requireGenerationPinnedMenuActionResults(const std::shared_ptr<automation::MenuServiceProtocol>& menu);
    static std::shared_ptr<automation::MenuServiceActionResultProviding>
    requireMenuActionResults(const std::shared_ptr<automation::MenuServiceProtocol>& menu);
    static std::shared_ptr<automation::MenuServiceExactLeafActionResultProviding>
    requireExactLeafMenuActionResults(const std::shared_ptr<automation::MenuServiceProtocol>& menu);

    // ---- Dock requests (TovikBridgeServer+Dock.cpp)
    //
    // The seven Dock operations, in the main domain. Reads pass the Dock service's answer
    // through in both result forms. Under attested semantics a mutation needs the outcome-bearing
    // service (checked before anything is dispatched), and its canonical outcome and, for an item
    // action, its exact Dock target are proven before the mutation is recorded. Service errors
    // pass unchanged; any other operation is an invalid request.
    TovikBridgeHandledResponse handleDockRequest(const TovikBridgeRequest& request);
    // The Dock service seen through its outcome-bearing capability, or a refusal before dispatch.
    static std::shared_ptr<automation::DockServiceActionResultProviding>
    requireDockActionResults(const std::shared_ptr<automation::DockServiceProtocol>& dock);

    // ---- Desktop mutation barrier and lanes (TovikBridgeServer+Barrier.cpp)

    TovikBridgeHandledResponse
    handleAuthorizedWithDesktopMutationBarrier(const TovikBridgeRequestPlan& plan,
                                               const std::optional<TovikBridgePeer>& peer,
                                               const automation::PermissionsStatus& permissions);
    // Runs `operation` in a read lane; an exact read target is resolved first and must still be
    // the same before and after the operation.
    TovikBridgeHandledResponse withValidatedDesktopReadOperationLane(
        const TovikBridgeRequestPlan& plan,
        const TovikBridgeOperationResultSemantics::DesktopReadOperationLane& proposed,
        const std::function<TovikBridgeHandledResponse()>& operation);
    static TovikBridgeErrorEnvelope exactDesktopReadTargetChangedError();
    static TovikBridgeResponse annotatingDesktopMutationCompletion(
        const TovikBridgeResponse& response,
        const automation::DesktopMutationWatermarkStore::MutationCompletion& completion);
    static automation::ElementDetectionResult annotatingDetectionResult(
        const automation::ElementDetectionResult& result,
        const automation::DesktopMutationWatermarkStore::MutationCompletion& completion);

    // ---- Application and window requests (TovikBridgeServer+ApplicationRequests.cpp,
    // TovikBridgeServer+WindowRequests.cpp)
    //
    // Called by the authorised dispatch once the peer and the operation are admitted and the
    // lanes are taken; in the main domain. The reads answer the service's value unchanged in
    // both result forms and record no mutation; service errors pass unchanged. A legacy unhide
    // is refused before anything is dispatched. The application mutations run through the
    // handlers below and the window mutations are pinned to the exact receipt the request
    // carries. A request of any other operation is answered with the invalid-request envelope.

    TovikBridgeHandledResponse handleApplicationRequest(const TovikBridgeRequest& request);
    TovikBridgeHandledResponse handleWindowRequest(const TovikBridgeRequest& request);

    // ---- Window focus and close (TovikBridgeServer+WindowRequests.cpp)
    //
    // A focus with a receipt is checked against the selector and the live window before the
    // service sees it, and the provider must name the pinned window afterwards; without a
    // receipt it is the plain focus, which attested requests may not use.
    TovikBridgeHandledResponse handleWindowFocus(const TovikBridgeWindowTargetRequest& request);
    // Always pinned to a complete receipt; under attested semantics only through a service that
    // returns canonical close results.
    TovikBridgeHandledResponse handleWindowClose(const TovikBridgeWindowTargetRequest& request,
                                                 bool allowForegroundFallback);
    // The receipt with capture-time bounds, or the invalid-request envelope naming `operation`.
    static automation::WindowMutationIdentity
    requireWindowMutationReceipt(const std::optional<automation::WindowMutationIdentity>& expectedIdentity,
                                 TovikBridgeOperation operation);
    // The provider's outcome, or an indeterminate failure naming `operation` (a lower-case phrase).
    static DesktopActionOutcome
    requireCurrentWindowOutcome(const std::optional<DesktopActionOutcome>& outcome,
                                const std::string& operation);
    // The service seen through its canonical close results, or a runtime-incompatible refusal.
    static std::shared_ptr<automation::WindowManagementActionResultProviding>
    requireCurrentWindowActionResults(
        const std::shared_ptr<automation::WindowManagementServiceProtocol>& windows);
    // Whether the receipt still names the live window exactly: owner, owner generation and bounds.
    bool validatesCurrentWindowMutationIdentity(const automation::WindowMutationIdentity& identity) const;
    // The answer to a pinned window mutation whose provider reported `outcome`: no record without
    // one; under attested semantics a refusal before dispatch is thrown; otherwise the outcome is
    // recorded against the pinned request.
    static TovikBridgeHandledResponse
    recordedWindowMutation(TovikBridgeResponse response, const std::optional<DesktopActionOutcome>& outcome);

    // ---- Application launch, quit and hide (TovikBridgeServer+ApplicationRequests.cpp)
    //
    // Called by `handleApplicationRequest` in the main domain. The form (legacy or attested) is
    // read from the request context at each decision; every refusal named below comes before the
    // service call, every other failure after it.

    TovikBridgeHandledResponse handleApplicationLaunch(const TovikBridgeAppIdentifierRequest& request);
    TovikBridgeHandledResponse
    handleApplicationLaunchWithOptions(const automation::ApplicationLaunchRequest& request);
    TovikBridgeHandledResponse handleApplicationQuit(const TovikBridgeQuitAppRequest& request);
    TovikBridgeHandledResponse handleApplicationHide(const TovikBridgeAppIdentifierRequest& request);
    // Tells the activity observer which process an identifier names now; a lookup that fails is
    // dropped and nothing is told. Never throws.
    void reportAutomationActivity(const std::string& appIdentifier);
    // Under attested semantics on a result-aware service, proves that a background launch check
    // dispatched nothing; otherwise checks nothing.
    static void requireAttestedSafeBackgroundLaunchOutcome(
        const std::optional<DesktopActionOutcome>& outcome, bool resultAware,
        const std::optional<DesktopActionTargetReceipt>& targetReceipt);
    // An application that declined to quit before anything was sent to it.
    static bool isNativeQuitRequestRejection(const DesktopActionFailure& failure);

    // ---- Handler outcome requirements (TovikBridgeServer+ApplicationOutcomes.cpp)
    //
    // What a service handler demands of a mutation result before it answers. `operation` is the
    // label the messages are built from. Failures of the two requirements carry route `local`,
    // those of the application outcome rule route `bridge`.

    // A canonical outcome; a refusal that dispatched nothing is thrown as that refusal.
    static DesktopActionOutcome
    requireCanonicalMutationOutcome(const std::optional<DesktopActionOutcome>& outcome,
                                    std::string_view operation);
    // The exact target of a mutation, unless the outcome refused before dispatch. Compares the
    // target with nothing.
    static automation::DesktopTargetIdentity
    requireActionTarget(const std::optional<automation::DesktopTargetIdentity>& target,
                        const std::optional<DesktopActionOutcome>& outcome, std::string_view operation);
    // What an application service that reports no outcome is taken to have done: one native
    // request accepted, in `mode`.
    static DesktopActionOutcome applicationFallbackOutcome(DesktopActionOutcome::Delivery::Mode mode);
    // The application outcome rule: a result-aware service must report an outcome; one that is
    // not gets the fallback outcome; a reported outcome must succeed under attested semantics.
    // Failures are attributed to `targetReceipt` when one is known.
    static DesktopActionOutcome
    requireApplicationOutcome(const std::optional<DesktopActionOutcome>& outcome, std::string_view operation,
                              bool resultAware, DesktopActionOutcome::Delivery::Mode fallbackMode,
                              const std::optional<DesktopActionTargetReceipt>& targetReceipt);
    // The receipt naming a process generation, without a window.
    static DesktopActionTargetReceipt
    applicationTargetReceipt(const automation::ApplicationProcessIdentity& identity);
    // The launched generation; nothing without a start identity.
    static std::optional<DesktopActionTargetReceipt>
    applicationTargetReceipt(const automation::ServiceApplicationInfo& application);
    // The generation a target names (a process, or an exact window's owner); nothing without one.
    static std::optional<DesktopActionTargetReceipt>
    applicationTargetReceipt(const std::optional<automation::DesktopTargetIdentity>& target);

    // ---- Clipboard requests (TovikBridgeServer+Clipboard.cpp)
    //
    // In the main domain, on `literalInsertClipboard`. Each checks first that its request is
    // still active. Reads take no lock and record no mutation. A write runs under the paste
    // transaction and reports a refused or unproven write inside its result, never as an error,
    // with the dispatched-unverified mutation on the global target; a text over 8192 UTF-16 code
    // units and an image that fails validation are refused before the lock is taken. A request
    // of another case gets the invalid-request envelope.
    TovikBridgeHandledResponse handleClipboardTextRequest(const TovikBridgeRequest& request);
    TovikBridgeHandledResponse handleClipboardImageWrite(const TovikBridgeRequest& request);
    TovikBridgeHandledResponse handleClipboardImageRead();
    TovikBridgeHandledResponse handleClipboardFilesRead();
    // The clipboard the handlers use; refuses `operation` before dispatch when there is none.
    automation::ClipboardService& clipboardFor(TovikBridgeOperation operation) const;

    // ---- Attested operations: receipts, terminal outcomes and execution
    //      (TovikBridgeServer+AttestedResponses.cpp, +TerminalOutcomes.cpp, +AttestedExecution.cpp)

    // What the receipt encoder needs about one claimed request. Request, plan and attested
    // request belong to the caller and outlive the encoding.
    struct OperationReceiptEncodingContext {
        const TovikBridgeRequest& request;
        const TovikBridgeRequestPlan& plan;
        const TovikBridgeAttestedOperationRequest& requestPayload;
        std::shared_ptr<TovikBridgeOperationReceiptAuthority> authority;
        std::shared_ptr<TovikBridgeOperationSessionClaim> claim;
        std::int64_t startedAt = 0;
    };
    // What a receipt states about the target; all absent is the empty state.
    struct OperationReceiptTargetState {
        std::optional<TovikBridgeOperationTargetReceipt> target;
        std::optional<automation::FocusedElementIdentity> focusedElement;
        std::optional<TovikBridgeTargetAttributionFailure> failure;
        std::optional<std::vector<TovikBridgeOperationTargetEvidence>> failureEvidence;
    };
    // How a planned operation is routed to its handler.
    using AttestedRouting =
        std::function<TovikBridgeHandledResponse(const TovikBridgeRequestPlan&, const TovikBridgePeer&)>;

    // Fits the response to the session, signs and archives its receipt and returns the bytes of
    // the attested response. A target state that breaks the receipt's invariants is never signed:
    // it is thrown as a receipt mismatch, like every other failure to produce the answer.
    std::string encodeAttestedResponse(
        const TovikBridgeResponse& response, const OperationReceiptTargetState& targetState,
        const std::optional<std::vector<DesktopSelectedLeafEvidence>>& selectedLeafEvidence,
        const OperationReceiptEncodingContext& context) const;
    // After signing: a connect that asked for a handoff and answered a canonical connection
    // receipt turns its reserved grant into a pending one bound to the signed bundle; a refusal
    // fails the reply.
    void finalizeBrowserHandoff(const OperationReceiptEncodingContext& context,
                                const TovikBridgeResponse& sent,
                                const TovikBridgeOperationReceipt& receipt) const;
    static TovikBridgeResponse invalidAttestedRequestCarriageResponse(const std::exception_ptr& error);
    static TovikBridgeResponse targetAttributionFailureResponse(
        const TovikBridgeRequestPlan& plan, const TovikBridgeTargetAttributionFailure& failure,
        const std::optional<DesktopActionOutcome::Projection>& originalOutcome,
        const std::optional<DesktopActionFailure>& originalFailure, bool afterExecution);
    // The wall clock receipt times are read from (the system's unless a host sets another).
    const std::shared_ptr<const platform::WallClock>& receiptWallClock() const { return receiptWallClock_; }
    void setReceiptWallClock(std::shared_ptr<const platform::WallClock> clock) {
        receiptWallClock_ = std::move(clock);
    }
    // Whole milliseconds since 1970 on the receipt wall clock, rounded down.
    std::int64_t receiptWallClockMilliseconds() const;

    // Runs the plan through `route` and turns every error into a handled response. Throws only
    // when there is no memory to make that response, which its caller answers instead.
    static TovikBridgeHandledResponse terminalResponse(const TovikBridgeRequestPlan& plan,
                                                       const TovikBridgePeer& peer,
                                                       const AttestedRouting& route);
    // The envelope an error caught by the terminal response becomes (an envelope as it is).
    static TovikBridgeErrorEnvelope terminalErrorEnvelope(const std::exception_ptr& error);
    static TovikBridgeHandledResponse projectedFailure(const TovikBridgeErrorEnvelope& envelope,
                                                       bool mayMutateDesktop);
    static TovikBridgeErrorEnvelope canonicalMutationFailureEnvelope(const TovikBridgeErrorEnvelope& envelope,
                                                                     bool mayMutateDesktop);
    static TovikBridgeErrorEnvelope
    targetlessReadOnlyFailureEnvelope(const TovikBridgeErrorEnvelope& envelope,
                                      const TovikBridgeRequestPlan& plan);

    static TovikBridgeResponse
    requestPinnedExactWindowScrollRuntimeRefusal(const TovikBridgeRequestPlan& plan);
    static TovikBridgeHandledResponse compositeTypeDeliveryRefusal(const TovikBridgeRequestPlan& plan);
    // The signed refusal of an exact-window scroll this session cannot receipt; nothing when it
    // may run.
    std::optional<std::string>
    exactScrollCompatibilityRefusal(const TovikBridgeRequest& request,
                                    const TovikBridgeOperationSessionClaim& claim,
                                    const OperationReceiptEncodingContext& context) const;
    // Refusals and every routing failure come back as handled responses; only a want of memory
    // to make one is thrown, for the attested road to answer. The request's browser handoff
    // context is the claim's request id, `clientInstanceID` (the operation session's client
    // instance) and `peer`.
    static TovikBridgeHandledResponse executeAttestedOperation(const TovikBridgeRequestPlan& plan,
                                                               const TovikBridgeOperationSessionClaim& claim,
                                                               const platform::UUID& clientInstanceID,
                                                               const TovikBridgePeer& peer,
                                                               const AttestedRouting& route);

    // ---- The attested road (TovikBridgeServer+AttestedOperations.cpp)

    // How a capacity-refused request is answered in plain routing.
    using AdmissionRefusal = std::function<TovikBridgeResponse(const TovikBridgeRequest&)>;
    // The bytes of exactly one signed answer once the claim is accepted; before that, or when the
    // signed answer cannot be produced, a thrown envelope answered unsigned. An accepted claim is
    // completed exactly once on every exit, after any hand-off reservation was abandoned.
    std::string handleAttestedOperation(const TovikBridgeAttestedOperationRequest& request,
                                        const std::optional<TovikBridgePeer>& peer, bool admissionRefused,
                                        const AttestedRouting& route,
                                        const AdmissionRefusal& admissionRefusalResponse);

    // ---- Handled action responses (TovikBridgeServer+HandledActionResponses.cpp)

    using TargetDisposition = TovikBridgeHandledResponse::Mutation::TargetDisposition;
    // An automation result as a handled response: a read without an outcome, otherwise a
    // mutation attributed to the result's target, the caller's fallback or (outside attested
    // semantics) an external one. Under attested semantics a refusal before dispatch and an
    // outcome without any target are thrown as `DesktopActionFailure`s. The payload is not read.
    template <typename T>
    static TovikBridgeHandledResponse
    handledActionResponse(const TovikBridgeResponse& response,
                          const automation::UIAutomationActionResult<T>& result,
                          const std::optional<TargetDisposition>& fallbackTarget) {
        return handledOutcomeResponse(response, result.outcome, result.targetIdentity, fallbackTarget);
    }
    static TovikBridgeHandledResponse
    handledOutcomeResponse(const TovikBridgeResponse& response,
                           const std::optional<DesktopActionOutcome>& outcome,
                           const std::optional<automation::DesktopTargetIdentity>& targetIdentity,
                           const std::optional<TargetDisposition>& fallbackTarget);

    // The automation facade's outcome-returning face, asked of `services.automation` on every
    // call; null when it has none, except that an attested operation is refused before dispatch.
    std::shared_ptr<automation::UIAutomationActionOutcomeProviding> automationOutcomeService() const;

    // ---- The automation action runner (TovikBridgeServer+ActionRunner.cpp)

    template <typename T>
    using ActionWithOutcome = std::function<automation::UIAutomationActionResult<T>(
        automation::UIAutomationActionOutcomeProviding&)>;
    template <typename T> using PlainAction = std::function<T()>;
    template <typename T> using ActionResponse = std::function<TovikBridgeResponse(const T&)>;

    // What the runner settled before dispatch: the facade to act through (null: the plain call)
    // and the window a dispatched failure is attributed to.
    struct AutomationActionPreparation {
        std::shared_ptr<automation::UIAutomationActionOutcomeProviding> provider;
        std::optional<automation::DesktopTargetIdentity> attributionIdentity;
    };

    // Performs one desktop-changing action through the outcome-returning facade when there is one
    // and through the plain call otherwise (never under attested semantics). A cancellation before
    // dispatch is, under attested semantics, the `request_cancelled` refusal; a dispatched failure
    // with a target receipt is answered as an internal error bound to the failure snapshot's
    // window when that window is known. Everything else is thrown unchanged.
    template <typename T>
    TovikBridgeHandledResponse handleAutomationAction(const ActionWithOutcome<T>& withOutcome,
                                                      const PlainAction<T>& legacy,
                                                      const std::optional<TargetDisposition>& fallbackTarget,
                                                      const std::optional<std::string>& failureSnapshotID,
                                                      const ActionResponse<T>& response) {
        const AutomationActionPreparation preparation = prepareAutomationAction(failureSnapshotID);
        if (!preparation.provider)
            return readResponse(response(legacy()));
        try {
            const automation::UIAutomationActionResult<T> result = withOutcome(*preparation.provider);
            return handledActionResponse(response(result.payload), result, fallbackTarget);
        } catch (...) {
            if (auto answered =
                    attributedActionFailure(std::current_exception(), preparation.attributionIdentity))
                return *std::move(answered);
            throw;
        }
    }
    // Steps before dispatch: liveness, the outcome provider, the failure snapshot's window and
    // liveness again.
    AutomationActionPreparation
    prepareAutomationAction(const std::optional<std::string>& failureSnapshotID) const;
    // The answer to a failure of a dispatched action, when it is attributable; nothing otherwise.
    static std::optional<TovikBridgeHandledResponse>
    attributedActionFailure(const std::exception_ptr& error,
                            const std::optional<automation::DesktopTargetIdentity>& attributionIdentity);

    // ---- Targeted automation and element actions (TovikBridgeServer+ElementActions.cpp)

    // The second-level dispatch of the targeted input family.
    TovikBridgeHandledResponse handleTargetedAutomationRequest(const TovikBridgeRequest& request);
    // Value writes, text selection and accessibility actions on an element of a snapshot.
    TovikBridgeHandledResponse handleElementActionRequest(const TovikBridgeRequest& request);

    // ---- Background clicks (TovikBridgeServer+Clicks.cpp)

    // Checks the click's shape and the facade's capabilities in a fixed order, then clicks one
    // process or one exact window of it. Every refusal comes before anything could move the
    // pointer.
    TovikBridgeHandledResponse handleTargetedClick(const TovikBridgeTargetedClickRequest& request);
    TovikBridgeHandledResponse
    handleProcessTargetedClick(const TovikBridgeTargetedClickRequest& request,
                               const std::shared_ptr<automation::TargetedClickServiceProtocol>& service);
    TovikBridgeHandledResponse
    handleExactWindowTargetedClick(const TovikBridgeTargetedClickRequest& request,
                                   std::int64_t targetWindowID,
                                   const std::shared_ptr<automation::TargetedClickServiceProtocol>& service);

    // ---- Scroll and focused element (TovikBridgeServer+ScrollAndFocus.cpp)

    // `scroll` and `targetedScroll`: one path through the action runner; a foreground scroll
    // aimed at neither an element nor a point goes to whatever is under the pointer, so only the
    // global pointer vouches for its target.
    TovikBridgeHandledResponse handleScroll(const automation::ScrollRequest& request);
    // The focused element of one process; with a pinned generation, only an answer bracketed by
    // two matching start identities and belonging to that process, reported with its read target.
    TovikBridgeHandledResponse handleFocusedElementRequest(const TovikBridgeFocusedElementRequest& request);

    // ---- Background typing (TovikBridgeServer+Typing.cpp)

    // Typing to one process, into one exact window, or into one exact window after a click on
    // one of its pixels. Capabilities and the request's shape are checked in a fixed order, every
    // refusal before a key could be posted; typing, focusing and their proofs are the facade's.
    TovikBridgeHandledResponse
    handleTargetedTypeActions(const TovikBridgeTargetedTypeActionsRequest& request,
                              const std::shared_ptr<automation::TargetedTypeServiceProtocol>& service);
    TovikBridgeHandledResponse
    handleExactWindowTargetedTypeActions(const TovikBridgeExactWindowTypeActionsRequest& request);
    TovikBridgeHandledResponse
    handleExactWindowPixelFocusType(const TovikBridgeExactWindowPixelFocusTypeRequest& request);
    // Typing that needs composite delivery is served only under attested result semantics, by a
    // host that offers composite delivery, over a facade that can report it truthfully.
    // `typing` is the typing request as it arrived.
    void requireCompositeTypeDelivery(const TovikBridgeRequest& typing) const;

    // ---- Foreground modifier click (TovikBridgeServer+ModifierClick.cpp)

    // Served only over a facade that clicks with held modifiers under its snapshot's mutation
    // lease and a store that grants such leases; the activation, the click and the restorations
    // are the facade's.
    TovikBridgeHandledResponse
    handleForegroundModifierClick(const TovikBridgeForegroundModifierClickRequest& request);

    // ---- Background hotkeys (TovikBridgeServer+Hotkeys.cpp)

    // Check the chord's shape and the facade's capabilities in a fixed order, then send it to one
    // process or one exact window of it. Every refusal comes before a key could be sent; the
    // chord itself, the claim and the effect are the facade's to check.
    TovikBridgeHandledResponse handleTargetedHotkey(const TovikBridgeTargetedHotkeyRequest& request);
    TovikBridgeHandledResponse
    handleExactWindowTargetedHotkey(const TovikBridgeExactWindowHotkeyRequest& request);
    TovikBridgeHandledResponse
    handleClipboardGuardedExactWindowHotkey(const TovikBridgeExactWindowHotkeyRequest& request,
                                            const automation::GeneralPasteboardWriteClaim& claim);
    // Keys proven against the snapshot they name, never against another the store holds.
    TovikBridgeHandledResponse handleSnapshotNamedExactWindowHotkey(const TovikBridgeExactWindowHotkeyRequest& request,
                                                                    const std::string& snapshotId);
    // The input through the outcome-returning facade when there is one, recorded as a mutation;
    // otherwise the plain call, answered `ok` without a mutation record.
    template <typename WithOutcome, typename Plain>
    static TovikBridgeHandledResponse okAnswerWithOutcomeOrPlainly(
        const std::shared_ptr<automation::UIAutomationActionOutcomeProviding>& provider,
        const WithOutcome& withOutcome, const Plain& plain,
        const std::optional<TargetDisposition>& fallbackTarget) {
        if (provider)
            return handledActionResponse(TovikBridgeResponse::ok(), withOutcome(*provider), fallbackTarget);
        plain();
        return TovikBridgeHandledResponse{TovikBridgeResponse::ok(), std::nullopt, std::nullopt,
                                          std::nullopt};
    }

    // ---- Held pointer and drag (+HeldPointer.cpp)
    // The exact-window drag (TovikBridgeServer+Drag.cpp): the facade's drag capability, the
    // request's own validation, then the requesting client's live generation, in that order; the
    // drag runs bound to that generation and answers `ok` with its outcome.
    TovikBridgeHandledResponse handleExactWindowDrag(const automation::ExactWindowDragRequest& request,
                                                     const std::optional<TovikBridgePeer>& peer);

    // The five held-pointer operations, each admitted only for the live client generation that
    // created its owner: the facade's lifecycle capability, then the peer's live generation, then
    // pruning of stale owners and the operation itself.
    TovikBridgeHandledResponse handleHeldPointerRequest(const TovikBridgeRequest& request,
                                                        const std::optional<TovikBridgePeer>& peer);
    using HeldPointerBridgeOwners =
        std::map<automation::ExactWindowHeldPointerOwner, TovikBridgeHeldPointerOwnerBinding>;
    // The owners this host handed out; read in the main domain.
    const HeldPointerBridgeOwners& heldPointerBridgeOwners() const { return heldPointerBridgeOwners_; }
    // Closed owners are kept this long after closing, and at most this many of them.
    static constexpr std::chrono::seconds heldPointerClosedOwnerRetention{60};
    static constexpr std::int64_t heldPointerClosedOwnerCapacity = 256;
    // Where `closedAt` instants are read (the continuous clock unless a test sets another).
    using HeldPointerClock = std::function<platform::ContinuousClock::time_point()>;
    void setHeldPointerClock(HeldPointerClock clock) { heldPointerClock_ = std::move(clock); }

    // The peer generation held pointers and drags are bound to: an authenticated peer with a
    // process id of at least 1 whose start identity the host still sees live. Otherwise throws
    // the refusal that asks the client to reconnect.
    automation::ApplicationProcessIdentity
    heldPointerPeerGeneration(const std::optional<TovikBridgePeer>& peer) const;
    // A refusal of a held-pointer or drag request before anything was dispatched.
    static DesktopActionFailure heldPointerRefusal(DesktopActionOutcome::RefusalReason reason,
                                                   std::string message, std::string hint);
    // Runs a call into the held-pointer service; its lifecycle errors become refusals in the
    // client's words, everything else passes unchanged.
    template <typename Call> static auto mappingHeldPointerErrors(Call&& call) -> decltype(call()) {
        try {
            return std::forward<Call>(call)();
        } catch (const automation::ExactWindowHeldPointerLifecycleError& error) {
            throw heldPointerRefusal(DesktopActionOutcome::RefusalReason::invalidRequest,
                                     error.localizedDescription(),
                                     "Use the exact owner and hold receipt returned by this Bridge host.");
        }
    }

private:
    using HeldPointerService = automation::ExactWindowHeldPointerLifecycleServiceProtocol;
    using HeldPointerTerminalOperation =
        automation::UIAutomationActionResult<automation::ExactWindowHeldPointerTermination> (
            HeldPointerService::*)(const automation::ExactWindowHeldPointerOwner&,
                                   const automation::ExactWindowHeldPointerReceipt&);
    TovikBridgeHandledResponse
    handleHeldPointerBegin(const TovikBridgeBeginHeldPointerRequest& request,
                           const automation::ApplicationProcessIdentity& peerIdentity,
                           HeldPointerService& service);
    // Release and revoke.
    TovikBridgeHandledResponse
    handleHeldPointerTerminal(const TovikBridgeFinishHeldPointerRequest& request,
                              const automation::ApplicationProcessIdentity& peerIdentity,
                              HeldPointerService& service, HeldPointerTerminalOperation operation);
    TovikBridgeHandledResponse
    handleHeldPointerDisconnect(const automation::ExactWindowHeldPointerOwner& owner,
                                const automation::ApplicationProcessIdentity& peerIdentity,
                                HeldPointerService& service);
    // The binding of `owner` when it belongs to `peerIdentity` (closed or not); otherwise throws
    // the refusal that the owner is not this client's.
    TovikBridgeHeldPointerOwnerBinding
    requireHeldPointerOwner(const automation::ExactWindowHeldPointerOwner& owner,
                            const automation::ApplicationProcessIdentity& peerIdentity) const;
    // Removes the owners whose client generation is gone and the closed ones past retention,
    // ending the open ones in the service. Never throws.
    void pruneHeldPointerBridgeOwners(HeldPointerService& service);
    void markHeldPointerOwnerClosed(const automation::ExactWindowHeldPointerOwner& owner);
    void clearHeldPointerActiveReceiptIfMatching(const automation::ExactWindowHeldPointerOwner& owner,
                                                 const automation::ExactWindowHeldPointerReceipt& receipt);
    void clearHeldPointerPendingBeginTargetIfOpen(const automation::ExactWindowHeldPointerOwner& owner,
                                                  const automation::DesktopTargetIdentity& target);
    void enforceHeldPointerClosedOwnerCapacity();

    HeldPointerBridgeOwners heldPointerBridgeOwners_;
    HeldPointerClock heldPointerClock_ = platform::ContinuousClock::now;

public:
    // ---- Literal insert (TovikBridgeServer+LiteralInsert.cpp)
    // Pastes text into the focused control of the exact window an owned snapshot recorded,
    // inside one paste transaction, under the snapshot's one-shot lease (finished on every path).
    // Answers the service's result; the receipt records a dispatched, unverified clipboard
    // transaction whatever the service's verdict.
    TovikBridgeHandledResponse handleLiteralInsert(const TovikBridgeRequest& request);

    // ---- Automation requests (TovikBridgeServer+AutomationRequests.cpp)

    // The group handler of every automation operation: detection and tree inspection, input and
    // gestures that name no target, waiting for an element. The targeted, element-action and
    // scroll families and the focused element go on to their own handlers; a case outside the
    // group is an invalid request.
    TovikBridgeHandledResponse handleAutomationRequest(const TovikBridgeRequest& request);
    // The exact window a web-content focus during detection or inspection is pinned to; nothing
    // when the request involves no such focus.
    std::optional<automation::DesktopTargetIdentity>
    requireFocusMutationTarget(const std::optional<automation::WindowContext>& context,
                               TovikBridgeOperation operation) const;

    // ---- Window mutation proof and observation binding (TovikBridgeServer+MutationProof.cpp)

    // The answer to a pinned window mutation. Under attested semantics a confirmed outcome is
    // proven by reading the window back and checking the requested postcondition, answered as
    // `window`; a claim it cannot prove throws an indeterminate failure. Everything else is `ok`.
    // `focusReadback` is the window a focus provider proved focused.
    TovikBridgeResponse
    windowMutationResponse(const TovikBridgeRequest& request,
                           const std::optional<DesktopActionOutcome>& outcome,
                           const std::optional<automation::ServiceWindowInfo>& focusReadback);
    // Under attested semantics, a web-content focus during detection needs an exact target.
    static void validateAttestedWebFocusTarget(const automation::DesktopObservationRequest& request);
    // Binds the result to the request facet by facet when attested semantics or inline pixels
    // demand it; the first contradiction is thrown as an internal-error envelope naming it.
    static void validateAttestedObservationBinding(const automation::DesktopObservationRequest& request,
                                                   const automation::DesktopObservationResult& result,
                                                   bool requireContentDigest);
    // Nothing when an observation may succeed with `outcome`; else the failure to answer with.
    static std::optional<DesktopActionFailure> observationFailure(
        const automation::UIAutomationActionResult<automation::DesktopObservationResult>& result,
        const DesktopActionOutcome& outcome);

    // ---- Snapshot, capture and observation requests (TovikBridgeServer+SnapshotRequests.cpp,
    //      TovikBridgeServer+ObservationRequests.cpp)

    // The fifteen snapshot-store operations, passed to the store unchanged; store errors pass
    // unchanged, any other case is an invalid request.
    TovikBridgeResponse handleSnapshotRequest(const TovikBridgeRequest& request);
    // The four capture operations, answered with the capture service's result unchanged.
    TovikBridgeResponse handleCaptureRequest(const TovikBridgeRequest& request);
    // One desktop observation: gated, observed, proven against the request, digested and
    // stripped of the pixels not asked for.
    TovikBridgeHandledResponse handleDesktopObservationRequest(const TovikBridgeRequest& request);
    // Whether the observation's automatic capture engine may try ScreenCaptureKit first: only for
    // a background, automatic-engine screen observation on a host that owns ScreenCaptureKit and
    // holds the owner lease itself. Claims the lease when the request qualifies.
    bool prefersScreenCaptureKitFirst(const automation::DesktopObservationRequest& request) const;

private:
    TovikBridgeResponse handleCreateSnapshot(const TovikBridgeCreateSnapshotRequest& request);
    TovikBridgeResponse handleMostRecentSnapshot(const TovikBridgeGetMostRecentSnapshotRequest& request);
    TovikBridgeResponse handleCaptureWindow(const TovikBridgeCaptureWindowRequest& request);
    static std::optional<DesktopActionFailure> readOnlyObservationFailure(
        const automation::UIAutomationActionResult<automation::DesktopObservationResult>& result);

private:
    std::shared_ptr<const platform::WallClock> receiptWallClock_ = platform::WallClock::system();
    // What the attested road ended with: bytes, or the error to answer unsigned together with
    // whether the operation may already have changed the desktop.
    struct AttestedOperationAnswer {
        std::optional<std::string> bytes;
        std::exception_ptr error;
        bool operationMayHaveCompleted = false;
    };
    AttestedOperationAnswer
    performAttestedOperation(const TovikBridgeAttestedOperationRequest& request,
                             const std::optional<TovikBridgePeer>& peer, bool admissionRefused,
                             const AttestedRouting& route,
                             const AdmissionRefusal& admissionRefusalResponse) noexcept;
    std::string answerClaimedOperation(const TovikBridgeRequest& request, const TovikBridgeRequestPlan& plan,
                                       const OperationReceiptEncodingContext& context,
                                       const TovikBridgePeer& peer, bool admissionRefused,
                                       const AttestedRouting& route,
                                       const AdmissionRefusal& admissionRefusalResponse,
                                       bool& operationMayHaveCompleted);
    // ---- end of attested operations

private:
    // The error rule of the plain and wrapped roads: an envelope in its legacy form, a
    // cancellation as a time-out, anything else as a decoding failure.
    platform::Bytes answerFailure(const std::exception_ptr& error);
    AttestedRouting attestedRouting();
    // Runs `operation` between the daemon's activity hooks; a daemon that is shutting down
    // refuses it before it runs.
    TovikBridgeHandledResponse
    withDaemonActivity(const TovikBridgeRequestPlan& plan,
                       const std::function<TovikBridgeHandledResponse()>& operation);

    // An answer that changed nothing: the response alone, no mutation, leaf or target evidence.
    static TovikBridgeHandledResponse readResponse(TovikBridgeResponse response);

    TovikBridgeResponse handleCoreRequest(const TovikBridgeRequest& request,
                                          const std::optional<TovikBridgePeer>& peer,
                                          const automation::PermissionsStatus& permissions);
    TovikBridgeHandledResponse handlePostEventPermissionRequest();
    TovikBridgeHandledResponse
    handleAuthorizedWithOwnedDesktopOperationLane(const TovikBridgeRequestPlan& plan,
                                                  const std::optional<TovikBridgePeer>& peer,
                                                  const automation::PermissionsStatus& permissions);
    void validatePreDispatchState(const TovikBridgeRequestPlan& plan) const;
    void validatePinnedWindowMutation(const TovikBridgeRequestPlan& plan) const;
    std::optional<TovikBridgeResponse>
    completeDesktopMutation(const automation::DesktopMutationWatermarkStore::PendingMutation& pending,
                            const TovikBridgeRequest& request,
                            const std::optional<TovikBridgeResponse>& response,
                            automation::DesktopMutationWatermarkStore& store);

    std::optional<automation::DesktopOperationScope>
    exactDesktopReadScope(const TovikBridgeOperationResultSemantics::ExactReadTarget& target) const;
    std::optional<automation::DesktopOperationScope>
    currentExactWindowReadScope(std::uint32_t windowID) const;
    bool desktopReadScopeIsCurrent(const automation::DesktopOperationScope& scope) const;

    struct LiveIdentityOrder {
        bool operator()(const TovikBridgeLivePeerIdentity& a, const TovikBridgeLivePeerIdentity& b) const {
            return std::tie(a.auditToken, a.processIdentifier, a.processIdentifierVersion,
                            a.effectiveUserIdentifier, a.processStartIdentity, a.codeSignatureHash) <
                   std::tie(b.auditToken, b.processIdentifier, b.processIdentifierVersion,
                            b.effectiveUserIdentifier, b.processStartIdentity, b.codeSignatureHash);
        }
    };

    void publishScreenCaptureKitOwnershipPreparation(const ScreenCaptureKitReadiness& readiness);
    static ScreenCaptureKitReadiness
    awaitScreenCaptureKitOwnershipPreparation(const platform::Task<ScreenCaptureKitReadiness>& task,
                                              double timeoutSeconds,
                                              const std::function<void(double)>& timer);
    bool isValidReceiptlessIdentity(const TovikBridgeLivePeerIdentity& identity) const;
    void pruneReceiptlessNegotiations();

    void validateOperationPermissions(const TovikBridgeRequest& request,
                                      const automation::PermissionsStatus& permissions,
                                      const std::set<TovikBridgeOperation>& effectiveOps) const;
    void
    validateProcessGenerationBoundElementMutationAccess(const TovikBridgeRequest& request,
                                                        const std::optional<TovikBridgePeer>& peer) const;
    static void validateTargetedClickAccess(const TovikBridgeTargetedClickRequest& request,
                                            const automation::PermissionsStatus& permissions);

    std::shared_ptr<automation::ClipboardService> literalInsertClipboard_;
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
    // Shared so that the registry's own tasks can hold it weakly.
    std::shared_ptr<TovikBridgeBrowserHandoffGrantRegistry> browserHandoffGrantRegistry_;
    std::shared_ptr<automation::DesktopMutationWatermarkStore> desktopMutationWatermarkStore_;
    std::shared_ptr<automation::DesktopOperationLaneCoordinator> desktopOperationLaneCoordinator_;
    std::function<void()> screenCaptureKitOwnershipPreparer_;
    std::function<OwnerReceipt()> screenCaptureKitOwnerClaimProvider_;
    double screenCaptureKitOwnershipPreparationTimeoutSeconds_;
    std::function<void(double)> screenCaptureKitOwnershipPreparationTimer_;
    std::optional<platform::Task<ScreenCaptureKitReadiness>> screenCaptureKitOwnershipPreparationTask_;
    std::optional<ScreenCaptureKitReadiness> completedScreenCaptureKitOwnershipPreparation_;
    std::function<void(std::int32_t)> automationActivityObserver_;
    std::shared_ptr<automation::ClipboardPasteTransactionGating> clipboardPasteTransactionGate_;
    platform::json::CoderOptions encoder_;
    platform::json::CoderOptions decoder_;
    platform::log::Logger logger_{"app.tovik.bridge", "server"};
    std::map<TovikBridgeLivePeerIdentity, TovikBridgeReceiptlessNegotiation, LiveIdentityOrder>
        receiptlessNegotiations_;

    static std::optional<TovikBridgeErrorEnvelope>
    captureOrActionFailureEnvelope(const std::exception_ptr& error);
    // The envelope of a failed action, on the bridge's route: a refusal for a denied permission
    // carries the permission code (and the permission its standard code names), any other failure
    // the internal-error code.
    static TovikBridgeErrorEnvelope actionFailureEnvelope(const DesktopActionFailure& failure,
                                                          std::optional<std::string> details);
    static std::optional<TovikBridgeErrorEnvelope> bridgeErrorEnvelope(const TovikError& error,
                                                                       TovikBridgeOperation operation);
    static std::optional<TovikBridgeErrorEnvelope> bridgeErrorEnvelope(const automation::NotFoundError& error,
                                                                       TovikBridgeOperation operation);
    static TovikBridgeErrorEnvelope notFoundEnvelope(const TovikError& error, TovikBridgeErrorKind kind,
                                                     std::optional<std::string> context);
};

} // namespace tovik::bridge
