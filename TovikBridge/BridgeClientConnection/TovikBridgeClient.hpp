#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Actor.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationActivationRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationHideRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationLaunchRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationQuitRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationRelaunchRequest.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardFilesContents.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardImageContents.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardTextContents.hpp"
#include "TovikAutomationKit/AutomationVocabulary/GeneralPasteboardWriteClaim.hpp"
#include "TovikAutomationKit/AccessibilityReading/DeterministicDesktopLeafSelector.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogLegacyInputExecutionRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogActionResult.hpp"
#include "TovikAutomationKit/DialogLocation/DialogElements.hpp"
#include "TovikAutomationKit/DialogLocation/DialogInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DockItem.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowClickEvidence.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClickResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuBarItemActionRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuBarItemInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuItemActionRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuItemByNameActionRequest.hpp"
#include "TovikAutomationKit/PointerKeyboardAndGestureInput/LiteralInsertResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/BackgroundWindowKeyboardPreparationMode.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ForegroundModifierClickRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ForegroundModifierClickResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScrollRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeBlockingRequest.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientConnectionCancellation.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientHandshakeCandidate.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientHandshakeInputs.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientHostAuthentication.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientInputCapabilities.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientOperationSession.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientOperationSessionRenewal.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientOperationSessionReservation.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeConnectedHostIdentity.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeOperationReceiptExportFailure.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeOperationReceiptRequirement.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgePreparedRequest.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeReceiptlessHostReservation.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeTransportReply.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeVerifiedResponse.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeProjectedActionResponse.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeSocketIO/TovikBridgeBlockingIO.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionTraceDelivery.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserExecuteRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserSessionBootstrapResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserSessionErrorContext.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserStatus.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserToolResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerAttestationDelivery.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClipboardImageWriteResult.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClipboardTextWriteResult.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorCode.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHandshakeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHostIdentity.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeListenerAttestation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationProcessIdentity.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceipt.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeProcessGenerationObservationDelivery.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeProtocolVersion.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeAuthenticatedHostIdentity.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionResult.hpp"

namespace tovik::bridge {

// The client end of the bridge: one per host socket, used for every request to that host.
// Its configuration is fixed at construction; everything the handshake and the operation
// session build up later belongs to its domain and changes only inside it.
//
// A client always authenticates the host it reaches. Without any trusted Team ID it trusts no
// host at all, rather than talking to whatever process owns the socket.
class TovikBridgeClient {
public:
    using EnqueueTransport =
        std::function<void(const platform::Deadline& deadline, TovikBridgeBlockingIO::Job work)>;

    // A trusted set that is absent or empty is replaced by the standard set of the socket path,
    // which is empty for any other path. TOVIK_OPERATION_RECEIPT_DIRECTORY is read once, here;
    // a directory given by the caller wins.
    TovikBridgeClient(std::string socketPath, std::int64_t maxResponseBytes, double requestTimeoutSec,
                      platform::json::CoderOptions encoder, platform::json::CoderOptions decoder,
                      std::optional<std::string> operationReceiptExportDirectory,
                      platform::UUID operationClientInstanceID,
                      std::optional<std::set<std::string>> trustedHostTeamIDs);

    TovikBridgeClient(const TovikBridgeClient&) = delete;
    TovikBridgeClient& operator=(const TovikBridgeClient&) = delete;
    // Cancels a renewal still running and waits until its tasks, which reach into the client,
    // have ended.
    ~TovikBridgeClient();

    // Configuration: fixed at construction, readable from any thread.
    const std::string& socketPath() const { return socketPath_; }
    std::int64_t maxResponseBytes() const { return maxResponseBytes_; }
    double requestTimeoutSec() const { return requestTimeoutSec_; }
    const platform::json::CoderOptions& encoder() const { return encoder_; }
    const platform::json::CoderOptions& decoder() const { return decoder_; }
    const std::optional<std::string>& operationReceiptExportDirectory() const {
        return operationReceiptExportDirectory_;
    }
    const std::set<std::string>& trustedHostTeamIDs() const { return trustedHostTeamIDs_; }
    const platform::UUID& operationClientInstanceID() const { return operationClientInstanceID_; }

    // Negotiated state, read inside the client's domain.
    bool hasSuccessfulHandshake() const;
    std::optional<TovikBridgeListenerAttestation> operationAttestation() const;
    TovikBridgeClientInputCapabilities inputCapabilities() const;
    bool actionProjectionEnabled() const;
    bool exactDialogInputExecutionEnabled() const;
    bool exactDialogForceDismissExecutionEnabled() const;
    bool dialogInputFocusPolicyEnabled() const;
    bool applicationMutationInventoryTransportEnabled() const;
    bool windowMutationInventoryTransportEnabled() const;

    // The running client process as a session attestation must name it, read afresh on every
    // call. Throws an `internalError` envelope when its start identity or code hash is missing.
    TovikBridgeOperationProcessIdentity operationClientProcessIdentity() const;

    // --- Handshake and sending. Each call suspends while it waits for the host: other work of
    // this client may run meanwhile.

    // Negotiates the protocol (a request for the current version steps down on a version
    // mismatch), authenticates the host and installs the result. A time-out that is not
    // finite and positive fails with EINVAL before anything changes.
    TovikBridgeHandshakeResponse handshake(const TovikBridgeClientIdentity& client,
                                           const std::optional<TovikBridgeHostKind>& requestedHost,
                                           const TovikBridgeProtocolVersion& protocolVersion,
                                           std::optional<double> overallTimeoutSec);

    // The one path of every request: gates, preparation, exchange, verification, unwrapping.
    // Failures of mutating requests say whether the request may have reached the host.
    TovikBridgeTransportReply
    sendCarryingActionOutcome(const TovikBridgeRequest& request, std::optional<double> timeoutSec,
                              bool automaticallyProjectsActions,
                              TovikBridgeOperationReceiptRequirement operationReceiptRequirement,
                              bool throwsActionFailures);
    void sendExpectOK(const TovikBridgeRequest& request, std::optional<double> timeoutSec);
    std::optional<DesktopActionOutcome> sendExpectOKCarryingActionOutcome(const TovikBridgeRequest& request,
                                                                          std::optional<double> timeoutSec);

    // The attestation of the installed successor of the session `replacingSessionID`. Requests
    // that need the same session renewed share one renewal handshake, which runs under the
    // client's own request time-out; each caller waits for it at most `overallTimeoutSec`
    // (the request time-out when absent) and a caller that gives up never stops the renewal.
    // Throws TovikBridgeClientOperationSessionError, ETIMEDOUT, the caller's cancellation or the
    // handshake's error.
    TovikBridgeOperationSessionAttestation renewOperationSession(const platform::UUID& replacingSessionID,
                                                                 std::optional<double> overallTimeoutSec);
    // Waits at most `timeoutSec` for `task`, ending early when the calling task is cancelled;
    // the task itself is never cancelled. A time-out that is not finite and positive fails with
    // ETIMEDOUT at once.
    static TovikBridgeClientHandshakeCandidate
    awaitOperationSessionRenewal(const platform::Task<TovikBridgeClientHandshakeCandidate>& task,
                                 double timeoutSec);

    // --- Operation session. Each runs inside the client's domain without suspending, so a
    // reservation is atomic with respect to every other request of this client.

    std::optional<TovikBridgeOperationReceipt> lastOperationReceipt() const;
    std::optional<TovikBridgeOperationReceiptBundle> lastOperationReceiptBundle() const;
    std::optional<TovikBridgeOperationReceiptExportFailure> lastOperationReceiptExportFailure() const;

    // Takes the next sequence number; nothing while the client runs receiptless. Throws
    // TovikBridgeClientOperationSessionError.
    std::optional<TovikBridgeClientOperationSessionReservation> reserveOperationSession();
    bool operationSessionRequiresRenewal() const;
    // Installs the successor a verified rollover named for the session `replacingSessionID`
    // reserved in `expectedEpoch`; returns the installed session's epoch.
    std::uint64_t installOperationSession(const TovikBridgeOperationSessionAttestation& successor,
                                          const TovikBridgeListenerAttestation& listenerAttestation,
                                          const platform::UUID& replacingSessionID,
                                          std::uint64_t expectedEpoch);
    // The host's figure can only lower the client's count.
    void recordOperationSessionReceipt(const platform::UUID& sessionID, std::uint64_t epoch,
                                       std::int64_t remainingClaimCount);
    // Calls naming a session or epoch that is no longer installed are ignored.
    // Records a verified bundle when the session it was reserved from is still the current one.
    void recordOperationReceiptBundle(const TovikBridgeOperationReceiptBundle& bundle,
                                      const TovikBridgeClientOperationSessionReservation& reservation);
    void invalidateOperationSession(const platform::UUID& sessionID, std::uint64_t epoch);
    void requireColdHandshakeRetainingOperationSession(const platform::UUID& sessionID, std::uint64_t epoch);
    void invalidateReceiptlessAuthenticatedHost(
        const std::optional<TovikBridgeReceiptlessHostReservation>& reservation);
    // Throws the listener's or session's signature error, or operationSessionMismatch when the
    // session names another client, client instance or predecessor.
    void validateOperationSession(const TovikBridgeOperationSessionAttestation& attestation,
                                  const TovikBridgeListenerAttestation& listenerAttestation,
                                  const std::optional<platform::UUID>& replacingSessionID) const;
    // Whether a failure proves the host refused the session for this client.
    static bool operationSessionFailureRequiresColdHandshake(const std::exception_ptr& error);

    // --- Host capability probes: pure functions of a handshake reply.

    // The client capability words offered when proposing `version`.
    static std::vector<std::string> offeredCapabilities(const TovikBridgeProtocolVersion& version);
    static bool supportsStatelessClickVariants(const TovikBridgeHandshakeResponse& response);
    static bool supportsAgentExecutionTrace(const TovikBridgeHandshakeResponse& response);
    static bool supportsProcessGenerationObservation(const TovikBridgeHandshakeResponse& response);
    static bool supportsCertificationProducerAttestation(const TovikBridgeHandshakeResponse& response);
    static bool supportsSetValueResultTargetBinding(const TovikBridgeHandshakeResponse& response);
    static bool supportsProcessGenerationBoundElementMutations(const TovikBridgeHandshakeResponse& response);
    static bool supportsForegroundModifierClickSnapshotLease(const TovikBridgeHandshakeResponse& response);
    static bool supportsNativeBrowserConnectionBinding(const TovikBridgeHandshakeResponse& response);
    static bool supportsBrowserConnectionHandoff(const TovikBridgeHandshakeResponse& response);
    static bool supportsProducerBoundSnapshotReferences(const TovikBridgeHandshakeResponse& response);
    static bool supportsTargetedClickAccessibilityValueDelivery(const TovikBridgeHandshakeResponse& response);
    static bool supportsCompositeTypeDelivery(const TovikBridgeHandshakeResponse& response);

    // The host's identity for the operation session: only when the signed source commit is
    // the advertised one and the signature names a bundle identifier and a Team ID.
    static std::optional<TovikBridgeAuthenticatedHostIdentity>
    authenticatedHostIdentity(const TovikBridgeHostIdentity& advertised,
                              const TovikBridgeListenerAttestation& listener,
                              const TovikBridgeHost::PeerSigningIdentity& signingIdentity);

    // --- Failure builders, in the canonical outcome vocabulary.

    // A mutating request cancelled before any byte reached the host: retry safe.
    static DesktopActionFailure preTransportRequestCancelledFailure(TovikBridgeOperation operation);
    // A mutating request that could not get its operation session before dispatch: retry safe.
    static DesktopActionFailure preTransportSessionUnavailableFailure(TovikBridgeOperation operation,
                                                                      const std::exception_ptr& cause);
    // A mutating request that may have reached the host without a verified reply: retry unsafe.
    // A host that had no connection place for a request and read nothing of it, named by its
    // socket path: a plain request's refusal, and an action's refusal before dispatch.
    TovikBridgeErrorEnvelope busyHostRefusal(const TovikBridgeErrorEnvelope& hostAnswer) const;
    DesktopActionFailure busyHostActionRefusal(TovikBridgeOperation operation,
                                               const TovikBridgeErrorEnvelope& hostAnswer) const;
    static DesktopActionFailure responseLostFailure(TovikBridgeOperation operation,
                                                    std::string causeDescription,
                                                    const std::optional<platform::UUID>& requestID);
    // The cause text of a reply whose receipt could not be verified; `contextHostBuild` is the
    // host build of the reservation the request was sent under.
    static std::string
    receiptValidationFailureDescription(const std::exception_ptr& error,
                                        const std::optional<std::string>& contextHostBuild);

    // --- Blocking transport.

    // One request on a connection of its own: connect, prove the host when asked, write the
    // whole request, half-close, read to end of stream. Blocks the calling thread, never on the
    // client's domain. Errors after the request was completely written are
    // TovikBridgePostDispatchFailure; a cancelled exchange fails with CancellationError.
    static TovikBridgeBlockingResponse sendBlocking(const TovikBridgeBlockingRequest& request,
                                                    TovikBridgeClientConnectionCancellation& cancellation);

private:
    friend struct TovikBridgeClientTesting;

    TovikBridgeClient(std::string socketPath, std::int64_t maxResponseBytes, double requestTimeoutSec,
                      platform::json::CoderOptions encoder, platform::json::CoderOptions decoder,
                      std::optional<std::string> operationReceiptExportDirectory,
                      platform::UUID operationClientInstanceID,
                      std::optional<std::set<std::string>> trustedHostTeamIDs,
                      TovikBridgeClientHostAuthentication hostAuthentication,
                      EnqueueTransport enqueueTransport);

    // The payload of the response's case `Case`, or null for another case.
    template <typename Case> static auto responsePayload(const TovikBridgeResponse& response) {
        const Case* found = response.as<Case>();
        using Stored = decltype(found->value);
        if constexpr (requires(const Stored& stored) { stored.get(); }) {
            using Payload = std::remove_cvref_t<decltype(found->value.get())>;
            return found ? &found->value.get() : static_cast<const Payload*>(nullptr);
        } else {
            return found ? &found->value : static_cast<const Stored*>(nullptr);
        }
    }

    struct HandshakeAuthentication {
        std::optional<TovikBridgeListenerAttestation> listenerAttestation;
        std::optional<TovikBridgeLivePeerIdentity> listenerLiveIdentity;
        std::optional<TovikBridgeOperationSessionAttestation> sessionAttestation;
        std::optional<TovikBridgeAuthenticatedHostIdentity> authenticatedHostIdentity;
        std::optional<TovikBridgeConnectedHostIdentity> receiptlessAuthenticatedHost;
    };

    // Handshake steps. Negotiation changes no client state; only beginning, installing and
    // clearing the active token do, each without suspending.
    TovikBridgeClientHandshakeCandidate
    negotiateHandshake(const TovikBridgeClientHandshakeInputs& inputs,
                       const std::optional<platform::UUID>& replacingOperationSessionID,
                       std::optional<double> overallTimeoutSec, std::uint64_t token);
    TovikBridgeClientHandshakeCandidate
    negotiationAttempt(const TovikBridgeClientHandshakeInputs& inputs,
                       const TovikBridgeProtocolVersion& version,
                       const std::optional<platform::UUID>& replacingOperationSessionID,
                       const std::optional<platform::Deadline>& deadline, std::uint64_t token);
    TovikBridgeClientHandshakeCandidate
    handshakeCandidate(const TovikBridgeHandshakeResponse& response,
                       const std::optional<platform::UUID>& replacingOperationSessionID,
                       const std::optional<TovikBridgeConnectedHostIdentity>& connectedHost) const;
    HandshakeAuthentication
    handshakeAuthentication(const TovikBridgeHandshakeResponse& response,
                            const std::optional<platform::UUID>& replacingOperationSessionID,
                            const std::optional<TovikBridgeConnectedHostIdentity>& connectedHost) const;
    void installHandshakeCandidate(const TovikBridgeClientHandshakeCandidate& candidate,
                                   const std::optional<TovikBridgeClientHandshakeInputs>& inputs,
                                   std::uint64_t token,
                                   const std::optional<platform::UUID>& replacingSessionID,
                                   bool allowLegacyReplacement);
    bool isExactInstalledSuccessor(const TovikBridgeClientHandshakeCandidate& candidate,
                                   const platform::UUID& replacingSessionID) const;
    std::uint64_t beginHandshake(bool supersedingRenewal);
    void clearActiveHandshakeToken(std::uint64_t token);
    // Overall handshake deadlines are measured on `handshakeClock_`; each attempt is then sent with
    // a time-out in seconds.
    std::optional<platform::Deadline> handshakeDeadline(std::optional<double> overallTimeoutSec) const;
    std::optional<double> remainingHandshakeTimeout(const std::optional<platform::Deadline>& deadline) const;
    std::optional<double>
    remainingOverallHandshakeTimeout(const std::optional<platform::Deadline>& deadline) const;
    // The response's flags and input capabilities; no authentication.
    static TovikBridgeClientHandshakeCandidate
    negotiatedFeatures(const TovikBridgeHandshakeResponse& response);

    // Send pipeline.
    TovikBridgePreparedRequest prepareWireRequest(const TovikBridgeRequest& request,
                                                  const platform::Deadline& deadline);
    // Preparation with the receipt requirement, its failures in the send's vocabulary.
    TovikBridgePreparedRequest preparedOrMappedFailure(const TovikBridgeRequest& request,
                                                       const TovikBridgeRequestPlan& plan,
                                                       const platform::Deadline& deadline,
                                                       TovikBridgeOperationReceiptRequirement requirement);
    void checkCancellationBeforeTransport(const TovikBridgeRequestPlan& plan,
                                          const TovikBridgePreparedRequest& prepared);
    TovikBridgeVerifiedResponse exchange(const TovikBridgePreparedRequest& prepared,
                                         const TovikBridgeRequestPlan& plan,
                                         const platform::Deadline& deadline);
    void
    recordOperationSessionTransportFailure(const std::exception_ptr& error,
                                           const std::optional<TovikBridgeAttestedRequestContext>& context);
    void invalidateOperationSession(const std::optional<TovikBridgeAttestedRequestContext>& context);
    std::optional<TovikBridgeOperationSessionAttestation>
    installedOperationSessionSuccessor(const platform::UUID& replacingSessionID) const;

    // Renewal steps, each inside the domain and rechecking the renewal's token, session and
    // epoch, so that a late completion changes nothing.
    TovikBridgeOperationSessionAttestation
    finishOperationSessionRenewal(const TovikBridgeClientHandshakeCandidate& candidate,
                                  const TovikBridgeClientOperationSessionRenewal& renewal);
    void finishOperationSessionRenewalAttempt(const TovikBridgeClientOperationSessionRenewal& renewal);
    void
    recordDefinitiveOperationSessionRenewalFailure(const std::exception_ptr& error,
                                                   const TovikBridgeClientOperationSessionRenewal& renewal);
    // The finishing task's work: completes the renewal when every caller has given up.
    void completeOperationSessionRenewal(const TovikBridgeClientOperationSessionRenewal& renewal);
    // Cancels the running renewal and ends its attempt; with `replacingSessionID`, only a
    // renewal of that session.
    void cancelOperationSessionRenewal(const std::optional<platform::UUID>& replacingSessionID);

    // Reply verification: pure apart from the task-local vocabulary.
    TovikBridgeVerifiedResponse
    verifyAttestedResponse(const TovikBridgeResponse& response,
                           const std::optional<TovikBridgeAttestedRequestContext>& context,
                           const std::optional<TovikBridgeConnectedHostIdentity>& connectedHost) const;
    // A receiptless projected reply must agree with the request's plan in family, outcome and
    // target; a disagreement is a response-lost failure, never a refusal.
    static void validateReceiptlessProjectedResponse(const TovikBridgeProjectedActionResponse& response,
                                                     const TovikBridgeRequestPlan& plan);
    static void validateReceiptlessProjectedTarget(const TovikBridgeRequestPlan& plan,
                                                   const TovikBridgeResponse& response);
    // Writes the bundle as "<request id>.json" into `directory`, never over an existing file.
    static void exportOperationReceiptIfRequested(const TovikBridgeOperationReceiptBundle& bundle,
                                                  const std::optional<std::string>& directory);
    // Records and exports a verified bundle; an export failure is kept and logged, never thrown.
    void recordAndExport(const TovikBridgeOperationReceiptBundle& bundle,
                         const TovikBridgeClientOperationSessionReservation& reservation);
    [[noreturn]] static void throwReceiptlessProjectionMismatch(const TovikBridgeRequest& request,
                                                                const std::string& details);
    static TovikBridgeTransportReply unwrapResponse(const TovikBridgeResponse& response,
                                                    bool expectsProjectedResponse,
                                                    bool hasVerifiedOperationReceipt,
                                                    const TovikBridgeRequestPlan& plan);

    // A verified rollover: installs the successor or ends the request; true when the request may
    // be sent once more.
    void handleVerifiedRollover(const TovikBridgeOperationSessionRefusal& refusal,
                                const std::optional<TovikBridgeAttestedRequestContext>& context,
                                TovikBridgeOperation operation, bool mutating, bool mayRetryAfterRollover);
    // The rollover refusals: a pre-dispatch refusal for a mutating operation, a `serverBusy`
    // envelope for any other.
    static void checkCancellationBeforeRolloverRetry(TovikBridgeOperation operation, bool mutating);
    [[noreturn]] static void throwRepeatedRolloverRefusal(TovikBridgeOperation operation, bool mutating);
    [[noreturn]] static void throwVerifiedRolloverUnavailable(TovikBridgeOperation operation, bool mutating);
    [[noreturn]] static void throwVerifiedRolloverInstallationFailure(TovikBridgeOperation operation,
                                                                      bool mutating,
                                                                      const std::exception_ptr& cause);

    // Capability gates: each throws its refusal (a DesktopActionFailure) or its
    // `operationNotSupported` envelope; nothing changes on failure. Run inside the domain.
    void requireNegotiatedInputCapabilities(const TovikBridgeRequest& request) const;
    void requireObservationCapabilities(const TovikBridgeRequest& request) const;
    void requireElementMutationCapabilities(TovikBridgeOperation operation) const;
    // The `operationNotSupported` refusal of a host without the negotiated signed
    // process-generation observation.
    void requireProcessGenerationObservation() const;
    // The `operationNotSupported` refusal of a host without the negotiated agent execution trace.
    void requireAgentExecutionTrace() const;
    // The `operationNotSupported` refusal of a host without the negotiated certification
    // producer attestation.
    void requireCertificationProducerAttestation() const;

    // The value after `value`: one more, except that the largest value is followed by 1.
    static std::uint64_t advancedCounter(std::uint64_t value);
    // Exhausted by claims or sequence numbers: one claim is held back in sessions of two or more.
    static bool isExhausted(const TovikBridgeClientOperationSession& session);
    // The envelope codes by which a host refuses a client's operation session.
    static bool refusesOperationSession(TovikBridgeErrorCode code);
    bool matchesInstalledSession(const platform::UUID& sessionID, std::uint64_t epoch) const;
    void clearLatestReceipt();

    mutable platform::Actor actor_;

    // Configuration.
    std::string socketPath_;
    std::int64_t maxResponseBytes_;
    double requestTimeoutSec_;
    platform::json::CoderOptions encoder_;
    platform::json::CoderOptions decoder_;
    std::optional<std::string> operationReceiptExportDirectory_;
    std::set<std::string> trustedHostTeamIDs_;
    TovikBridgeClientHostAuthentication hostAuthentication_;
    EnqueueTransport enqueueTransport_;
    platform::log::Logger logger_{"app.tovik.bridge", "client"};
    platform::UUID operationClientInstanceID_;
    // The continuous clock, which only tests replace.
    using Clock = std::function<platform::ContinuousClock::time_point()>;
    Clock handshakeClock_ = &platform::ContinuousClock::now;

    // Negotiated state.
    bool actionProjectionEnabled_ = false;
    bool exactDialogInputExecutionEnabled_ = false;
    bool exactDialogForceDismissExecutionEnabled_ = false;
    bool dialogInputFocusPolicyEnabled_ = false;
    bool applicationMutationInventoryTransportEnabled_ = false;
    bool windowMutationInventoryTransportEnabled_ = false;
    TovikBridgeClientInputCapabilities inputCapabilities_;
    std::optional<TovikBridgeListenerAttestation> operationAttestation_;
    std::optional<TovikBridgeClientOperationSession> operationSession_;
    std::optional<TovikBridgeOperationReceipt> latestVerifiedOperationReceipt_;
    std::optional<TovikBridgeOperationReceiptBundle> latestVerifiedOperationReceiptBundle_;
    std::optional<TovikBridgeOperationReceiptExportFailure> latestOperationReceiptExportFailure_;
    bool operationSessionInvalidated_ = false;
    std::uint64_t handshakeEpoch_ = 0;
    std::uint64_t operationSessionEpoch_ = 0;
    std::optional<std::uint64_t> activeHandshakeToken_;
    bool hasSuccessfulHandshake_ = false;
    std::optional<TovikBridgeConnectedHostIdentity> receiptlessAuthenticatedHost_;
    std::optional<TovikBridgeClientHandshakeInputs> lastSuccessfulHandshakeInputs_;
    std::optional<TovikBridgeClientOperationSessionRenewal> operationSessionRenewal_;
    // Every renewal started and its finishing task, until the client ends.
    struct RenewalTasks {
        platform::Task<TovikBridgeClientHandshakeCandidate> renewal;
        platform::Task<void> finishing;
    };
    std::vector<RenewalTasks> renewalTasks_;
    std::uint64_t receiptlessAuthenticationEpoch_ = 0;

    // ===== Typed operations: one method per request kind (BridgeClientOperations/). They keep
    // no state; each reads the negotiated state when called.
public:
    // Status and daemon control.
    automation::PermissionsStatus permissionsStatus();
    bool requestPostEventPermission();
    TovikDaemonStatus daemonStatus();
    bool daemonStop();
    bool daemonStop(std::int32_t expectedPID);

    // Clicks.
    automation::UIAutomationActionResult<> clickWithOutcome(const automation::ClickTarget& target,
                                                            ClickType clickType,
                                                            const std::optional<std::string>& snapshotId);
    automation::UIAutomationActionResult<> clickWithOutcome(const automation::ClickTarget& target,
                                                            ClickType clickType,
                                                            const std::optional<std::string>& snapshotId,
                                                            std::int32_t targetProcessIdentifier);
    automation::UIAutomationActionResult<>
    clickWithOutcome(const automation::ClickTarget& target, ClickType clickType,
                     const std::optional<std::string>& snapshotId,
                     const automation::ApplicationProcessIdentity& expectedProcessIdentity);
    automation::UIAutomationActionResult<>
    clickWithOutcome(const automation::ClickTarget& target, ClickType clickType,
                     const std::optional<std::string>& snapshotId,
                     const automation::ApplicationProcessIdentity& expectedProcessIdentity,
                     bool allowsAccessibilityValueDelivery);
    automation::UIAutomationActionResult<>
    clickWithOutcome(const automation::ClickTarget& target, ClickType clickType,
                     const std::optional<std::string>& snapshotId,
                     const automation::WindowMutationIdentity& expectedWindowIdentity,
                     const platform::Rect& expectedWindowBounds);
    automation::UIAutomationActionResult<>
    clickWithOutcome(const automation::ClickTarget& target, ClickType clickType,
                     const std::optional<std::string>& snapshotId,
                     const automation::ExactWindowClickEvidence& windowEvidence,
                     bool allowsAccessibilityValueDelivery);

    // Hotkeys: `keys` is the chord as text, passed on unchanged; `holdDuration` in milliseconds.
    automation::UIAutomationActionResult<> hotkeyWithOutcome(const std::string& keys,
                                                             std::int64_t holdDuration);
    automation::UIAutomationActionResult<> hotkeyWithOutcome(const std::string& keys,
                                                             std::int64_t holdDuration,
                                                             std::int32_t targetProcessIdentifier);
    automation::UIAutomationActionResult<>
    hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration,
                      const automation::ApplicationProcessIdentity& expectedProcessIdentity);
    automation::UIAutomationActionResult<>
    hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration,
                      const automation::WindowMutationIdentity& expectedWindowIdentity,
                      const platform::Rect& expectedWindowBounds);
    automation::UIAutomationActionResult<>
    hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration,
                      const automation::ExactWindowKeyboardTarget& target);
    // Aimed at the focused element of the snapshot `snapshotId`, which the host proves the keys
    // against; refused before anything is sent by a session below the protocol that carries it.
    automation::UIAutomationActionResult<>
    hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration,
                      const automation::ExactWindowKeyboardTarget& target, const std::string& snapshotId);
    automation::UIAutomationActionResult<>
    hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration,
                      const automation::UIAutomationTarget::ExactWindow& target,
                      const automation::GeneralPasteboardWriteClaim& clipboardClaim,
                      const std::optional<automation::BackgroundWindowKeyboardPreparationMode>& preparation);

    // Typing (+Typing.cpp): a text into an element, action lists pinned ever more tightly, and
    // typing after focusing a pixel of an exact window (the only one bound to an exact target).
    automation::UIAutomationActionResult<> typeWithOutcome(const std::string& text,
                                                           const std::optional<std::string>& target,
                                                           bool clearExisting, std::int64_t typingDelay,
                                                           const std::optional<std::string>& snapshotId);
    automation::UIAutomationActionResult<automation::TypeResult>
    typeActionsWithOutcome(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                           const std::optional<std::string>& snapshotId);
    automation::UIAutomationActionResult<automation::TypeResult>
    typeActionsWithOutcome(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                           const std::optional<std::string>& snapshotId,
                           std::int32_t targetProcessIdentifier);
    automation::UIAutomationActionResult<automation::TypeResult>
    typeActionsWithOutcome(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                           const std::optional<std::string>& snapshotId,
                           const automation::ApplicationProcessIdentity& expectedProcessIdentity);
    automation::UIAutomationActionResult<automation::TypeResult>
    typeActionsWithOutcome(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                           const std::optional<std::string>& snapshotId,
                           const automation::WindowMutationIdentity& expectedWindowIdentity,
                           const platform::Rect& expectedWindowBounds);
    automation::UIAutomationActionResult<automation::TypeResult>
    typeActionsWithOutcome(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                           const std::optional<std::string>& snapshotId,
                           const automation::ExactWindowKeyboardTarget& target);
    automation::UIAutomationActionResult<automation::TypeResult>
    typeActionsByFocusingPixelWithOutcome(const automation::ExactWindowPixelFocusTypeRequest& request);

    // Scroll (foreground, or pinned to an exact window in the background) and the foreground
    // modifier click.
    automation::UIAutomationActionResult<> scrollWithOutcome(const automation::ScrollRequest& request);
    automation::UIAutomationActionResult<automation::ForegroundModifierClickResult>
    foregroundModifierClickWithOutcome(const automation::ForegroundModifierClickRequest& request);

    // One element of a snapshot, named by its element id.
    automation::UIAutomationActionResult<automation::ElementActionResult>
    setValueWithOutcome(const std::string& target, const automation::UIElementValue& value,
                        const std::optional<std::string>& snapshotId);
    automation::UIAutomationActionResult<automation::ElementActionResult>
    performActionWithOutcome(const std::string& target, const std::string& actionName,
                             const std::optional<std::string>& snapshotId);
    automation::UIAutomationActionResult<automation::ElementActionResult>
    selectText(const std::string& target, const automation::TextSelectionRequest& request,
               const std::optional<std::string>& snapshotId);

    // The plain interaction forms: each is its outcome-carrying twin (or that twin's worker)
    // with the verdict dropped, rethrowing whatever the twin throws. The shipped host's
    // allow-list refuses most of what they send.
    void click(const automation::ClickTarget& target, ClickType clickType,
               const std::optional<std::string>& snapshotId);
    void click(const automation::ClickTarget& target, ClickType clickType,
               const std::optional<std::string>& snapshotId, std::int32_t targetProcessIdentifier);
    void click(const automation::ClickTarget& target, ClickType clickType,
               const std::optional<std::string>& snapshotId,
               const automation::ApplicationProcessIdentity& expectedProcessIdentity);
    void click(const automation::ClickTarget& target, ClickType clickType,
               const std::optional<std::string>& snapshotId,
               const automation::ApplicationProcessIdentity& expectedProcessIdentity,
               bool allowsAccessibilityValueDelivery);
    void click(const automation::ClickTarget& target, ClickType clickType,
               const std::optional<std::string>& snapshotId,
               const automation::WindowMutationIdentity& expectedWindowIdentity,
               const platform::Rect& expectedWindowBounds);
    void click(const automation::ClickTarget& target, ClickType clickType,
               const std::optional<std::string>& snapshotId,
               const automation::ExactWindowClickEvidence& windowEvidence,
               bool allowsAccessibilityValueDelivery);
    void type(const std::string& text, const std::optional<std::string>& target, bool clearExisting,
              std::int64_t typingDelay, const std::optional<std::string>& snapshotId);
    automation::TypeResult typeActions(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                                       const std::optional<std::string>& snapshotId);
    automation::TypeResult typeActions(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                                       const std::optional<std::string>& snapshotId,
                                       std::int32_t targetProcessIdentifier);
    automation::TypeResult typeActions(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                                       const std::optional<std::string>& snapshotId,
                                       const automation::ApplicationProcessIdentity& expectedProcessIdentity);
    automation::TypeResult typeActions(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                                       const std::optional<std::string>& snapshotId,
                                       const automation::WindowMutationIdentity& expectedWindowIdentity,
                                       const platform::Rect& expectedWindowBounds);
    automation::TypeResult typeActions(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                                       const std::optional<std::string>& snapshotId,
                                       const automation::ExactWindowKeyboardTarget& target);
    automation::ElementActionResult setValue(const std::string& target,
                                             const automation::UIElementValue& value,
                                             const std::optional<std::string>& snapshotId);
    automation::ElementActionResult performAction(const std::string& target, const std::string& actionName,
                                                  const std::optional<std::string>& snapshotId);
    void scroll(const automation::ScrollRequest& request);
    void hotkey(const std::string& keys, std::int64_t holdDuration);
    void hotkey(const std::string& keys, std::int64_t holdDuration, std::int32_t targetProcessIdentifier);
    void hotkey(const std::string& keys, std::int64_t holdDuration,
                const automation::ApplicationProcessIdentity& expectedProcessIdentity);
    void hotkey(const std::string& keys, std::int64_t holdDuration,
                const automation::WindowMutationIdentity& expectedWindowIdentity,
                const platform::Rect& expectedWindowBounds);
    void hotkey(const std::string& keys, std::int64_t holdDuration,
                const automation::ExactWindowKeyboardTarget& target);
    // Gestures and the cursor; durations in milliseconds.
    void swipe(const platform::Point& from, const platform::Point& to, std::int64_t duration,
               std::int64_t steps, const automation::MouseMovementProfile& profile);
    automation::UIAutomationActionResult<> dragWithOutcome(const TovikBridgeDragRequest& request);
    void drag(const TovikBridgeDragRequest& request);
    automation::UIAutomationActionResult<>
    moveMouseWithOutcome(const platform::Point& to, std::int64_t duration, std::int64_t steps,
                         const automation::MouseMovementProfile& profile);
    void moveMouse(const platform::Point& to, std::int64_t duration, std::int64_t steps,
                   const automation::MouseMovementProfile& profile);
    // The focused element of a process, pinned to its generation when the client can read it;
    // absent when the host found none.
    std::optional<automation::UIFocusInfo> getFocusedElement(std::int32_t targetProcessIdentifier);
    // `timeout` is how long the host waits; the request itself runs under the client's own
    // request time-out.
    automation::WaitForElementResult waitForElement(const automation::ClickTarget& target, double timeout,
                                                    const std::optional<std::string>& snapshotId);

    // Literal text pasted by the host into the focused control of the window `snapshot`
    // recorded, as one transaction the host owns from start to end.
    automation::LiteralInsertResult literalInsert(const std::string& snapshot, const std::string& text);
    // The result the host's reply to a literal insert carries; an error reply is thrown as its
    // failure, any other case as an envelope saying the text may already be in the control.
    static automation::LiteralInsertResult literalInsertResult(const TovikBridgeResponse& response);

    // The general clipboard. Reads return the host's contents as they are; a write returns the
    // host's result also when it reports the write refused or unproven.
    automation::ClipboardTextContents clipboardTextRead();
    TovikBridgeClipboardTextWriteResult clipboardTextWrite(const std::string& text);
    automation::ClipboardImageContents clipboardImageRead();
    TovikBridgeClipboardImageWriteResult clipboardImageWrite(const platform::Bytes& image);
    automation::ClipboardFilesContents clipboardFilesRead();

    // Applications.
    automation::ServiceApplicationInfo findApplication(const std::string& identifier);
    std::vector<automation::ServiceApplicationInfo> listApplications();
    automation::DesktopTargetPlanning::Inventory<automation::ServiceApplicationInfo>
    listApplicationMutationInventory();
    automation::ServiceApplicationInfo getFrontmostApplication();
    bool isApplicationRunning(const std::string& identifier);
    automation::ServiceApplicationInfo launchApplication(const std::string& identifier);
    DesktopActionResult<automation::ServiceApplicationInfo>
    launchApplicationResult(const automation::ApplicationLaunchRequest& request);
    automation::ServiceApplicationInfo launchApplication(const automation::ApplicationLaunchRequest& request);
    DesktopActionResult<automation::ServiceApplicationInfo>
    relaunchApplicationResult(const automation::ApplicationRelaunchRequest& request);
    automation::ServiceApplicationInfo
    relaunchApplication(const automation::ApplicationRelaunchRequest& request);
    automation::UIAutomationActionResult<>
    activateApplicationTargetedResult(const automation::ApplicationActivationRequest& request);
    void activateApplication(const automation::ApplicationActivationRequest& request);
    DesktopActionResult<> activateApplicationResult(const automation::ApplicationActivationRequest& request);
    void activateApplication(const std::string& identifier);
    DesktopActionResult<bool> quitApplicationResult(const automation::ApplicationQuitRequest& request,
                                                    bool supportsPinnedQuit);
    bool quitApplication(const automation::ApplicationQuitRequest& request, bool supportsPinnedQuit);
    bool quitApplication(const std::string& identifier, bool force, bool supportsPinnedQuit);
    automation::UIAutomationActionResult<>
    hideApplicationTargetedResult(const automation::ApplicationHideRequest& request);
    automation::UIAutomationActionResult<> hideApplicationTargetedResult(const std::string& identifier);
    void hideApplication(const std::string& identifier);
    DesktopActionResult<> hideApplicationResult(const std::string& identifier);
    void unhideApplication(const std::string& identifier);
    DesktopActionResult<> unhideApplicationResult(const std::string& identifier);
    void hideOtherApplications(const std::string& identifier);
    DesktopActionResult<> hideOtherApplicationsResult(const std::string& identifier);
    void showAllApplications();
    DesktopActionResult<> showAllApplicationsResult();

    // Windows.
    std::vector<automation::ServiceWindowInfo> listWindows(const automation::WindowTarget& target);
    automation::DesktopTargetPlanning::Inventory<automation::ServiceWindowInfo>
    listWindowMutationInventory(const automation::WindowTarget& target);
    std::optional<automation::ServiceWindowInfo> getFocusedWindow();
    void focusWindow(const automation::WindowTarget& target);
    automation::UIAutomationActionResult<> focusWindowResult(const automation::WindowTarget& target);
    automation::UIAutomationActionResult<>
    focusWindowResult(const automation::WindowTarget& target,
                      const automation::WindowMutationIdentity& expectedIdentity);
#define TOVIK_BRIDGE_WINDOW_MUTATION_FORMS(name, ...)                                                        \
    void name(const automation::WindowTarget& target __VA_OPT__(, ) __VA_ARGS__);                            \
    void name(const automation::WindowTarget& target,                                                        \
              const automation::WindowMutationIdentity& expectedIdentity __VA_OPT__(, ) __VA_ARGS__);        \
    DesktopActionResult<> name##Result(                                                                      \
        const automation::WindowTarget& target,                                                              \
        const automation::WindowMutationIdentity& expectedIdentity __VA_OPT__(, ) __VA_ARGS__);              \
    std::optional<DesktopActionOutcome> name##WithOutcome(                                                   \
        const automation::WindowTarget& target,                                                              \
        const automation::WindowMutationIdentity& expectedIdentity __VA_OPT__(, ) __VA_ARGS__);
    TOVIK_BRIDGE_WINDOW_MUTATION_FORMS(moveWindow, const platform::Point& to)
    TOVIK_BRIDGE_WINDOW_MUTATION_FORMS(resizeWindow, const platform::Size& to)
    TOVIK_BRIDGE_WINDOW_MUTATION_FORMS(setWindowBounds, const platform::Rect& bounds)
    TOVIK_BRIDGE_WINDOW_MUTATION_FORMS(minimizeWindow)
    TOVIK_BRIDGE_WINDOW_MUTATION_FORMS(restoreWindow)
    TOVIK_BRIDGE_WINDOW_MUTATION_FORMS(maximizeWindow)
#undef TOVIK_BRIDGE_WINDOW_MUTATION_FORMS
    void closeWindow(const automation::WindowTarget& target);
    void closeWindow(const automation::WindowTarget& target, bool allowForegroundFallback);
    void closeWindow(const automation::WindowTarget& target,
                     const automation::WindowMutationIdentity& expectedIdentity,
                     bool allowForegroundFallback);
    DesktopActionResult<> closeWindowResult(const automation::WindowTarget& target,
                                            const automation::WindowMutationIdentity& expectedIdentity,
                                            bool allowForegroundFallback);
    std::optional<DesktopActionOutcome>
    closeWindowWithOutcome(const automation::WindowTarget& target,
                           const automation::WindowMutationIdentity& expectedIdentity);

    // Snapshots of the host's store. Creating one and asking whether the host owns one need a
    // host that negotiated producer-bound references; ids returned by creation are canonical.
    std::string createSnapshot();
    std::string createSnapshot(const platform::Date& pendingAt);
    std::string createExplicitSnapshot();
    void storeDetectionResult(const std::string& snapshotId, const automation::ElementDetectionResult& result,
                              std::optional<double> timeoutSec);
    automation::ElementDetectionResult getDetectionResult(const std::string& snapshotId);
    bool ownsSnapshot(const std::string& snapshotId);
    void storeScreenshot(const TovikBridgeStoreScreenshotRequest& request, std::optional<double> timeoutSec);
    void storeObservationSnapshot(const automation::SnapshotObservationPublicationRequest& request,
                                  std::optional<double> timeoutSec);
    void storeAnnotatedScreenshot(const std::string& snapshotId, const std::string& annotatedScreenshotPath,
                                  std::optional<double> timeoutSec);
    std::vector<automation::SnapshotInfo> listSnapshots();
    std::string getMostRecentSnapshot(const std::optional<std::string>& applicationBundleId);
    std::optional<std::string>
    invalidateImplicitLatestSnapshot(const platform::Date& through,
                                     const std::optional<std::string>& preserving,
                                     const std::optional<platform::Date>& preservedAt);
    automation::SnapshotMutationLease beginSnapshotMutation(const std::string& snapshotId);
    void finishSnapshotMutation(const automation::SnapshotMutationLease& lease,
                                bool requiresFreshObservation);
    void cleanSnapshot(const std::string& snapshotId);
    std::int64_t cleanSnapshotsOlderThan(std::int64_t days);
    std::int64_t cleanAllSnapshots();
    // Always throws: nothing is sent.
    [[noreturn]] void appleScriptProbe();

    // Menus. The clicks without a result send the older unpinned request to a host that attests
    // nothing; the `...Result` forms insist on an attested reply naming the exact target.
    automation::MenuStructure listMenus(const std::string& appIdentifier);
    automation::MenuStructure listFrontmostMenus();
    std::vector<automation::MenuExtraInfo> listMenuExtras();
    std::optional<platform::Rect> menuExtraOpenMenuFrame(const std::string& title,
                                                         std::optional<std::int32_t> ownerPID);
    std::vector<automation::MenuBarItemInfo> listMenuBarItems(bool includeRaw);
    void clickMenuItem(const std::string& appIdentifier, const std::string& itemPath);
    automation::UIAutomationActionResult<> clickMenuItemResult(const std::string& appIdentifier,
                                                               const std::string& itemPath);
    automation::UIAutomationActionResult<>
    clickMenuItemResult(const automation::MenuItemActionRequest& request);
    void clickMenuItemByName(const std::string& appIdentifier, const std::string& itemName);
    automation::UIAutomationActionResult<> clickMenuItemByNameResult(const std::string& appIdentifier,
                                                                     const std::string& itemName);
    automation::UIAutomationActionResult<>
    clickMenuItemByNameResult(const automation::MenuItemByNameActionRequest& request);
    void clickMenuExtra(const std::string& title);
    automation::UIAutomationActionResult<> clickMenuExtraResult(const std::string& title);
    // Menu-bar items: the result forms list the menu bar, choose one item and send its listed
    // evidence, so the host refuses when its menu bar no longer shows that item.
    automation::ClickResult clickMenuBarItem(const std::string& named);
    automation::ClickResult clickMenuBarItem(std::int64_t at);
    automation::UIAutomationActionResult<automation::ClickResult>
    clickMenuBarItemResult(const std::string& named);
    automation::UIAutomationActionResult<automation::ClickResult> clickMenuBarItemResult(std::int64_t at);
    automation::UIAutomationActionResult<automation::ClickResult>
    clickMenuBarItemResult(const automation::MenuBarItemActionRequest& request);

    // The Dock. Launch and context click without a result send the plain request to a host that
    // attests nothing; their `...Result` forms insist on an attested reply naming the exact Dock
    // process. Hiding and showing report the host's outcome on every host.
    std::vector<automation::DockItem> listDockItems(bool includeAll);
    bool isDockHidden();
    // An answer without an item is `notFound`.
    automation::DockItem findDockItem(const std::string& name);
    void launchDockItem(const std::string& appName);
    automation::UIAutomationActionResult<> launchDockItemResult(const std::string& appName);
    void rightClickDockItem(const std::string& appName, const std::optional<std::string>& menuItem);
    automation::UIAutomationActionResult<>
    rightClickDockItemResult(const std::string& appName, const std::optional<std::string>& menuItem);
    void hideDock();
    DesktopActionResult<> hideDockResult();
    void showDock();
    DesktopActionResult<> showDockResult();

    // Dialogs. The plain methods return the host's answer unchecked; the three exact ones accept a
    // reply only once it proves the outcome and the exact target asked for, and report every doubt
    // as a failure that says what to observe. Input with a focus policy, exact input and forced
    // dismissal need a host that advertises them; nothing is sent to one that does not.
    automation::DialogInfo dialogFindActive(const std::optional<std::string>& windowTitle,
                                            const std::optional<std::string>& appName);
    automation::DialogActionResult dialogClickButton(const std::string& buttonText,
                                                     const std::optional<std::string>& windowTitle,
                                                     const std::optional<std::string>& appName,
                                                     bool allowGlobalFallback);
    automation::DialogActionResult
    dialogEnterText(const std::string& text, const std::optional<std::string>& fieldIdentifier,
                    bool clearExisting, const std::optional<std::string>& windowTitle,
                    const std::optional<std::string>& appName,
                    const std::optional<automation::DialogForegroundFocusPolicy>& focus);
    automation::DialogActionResult
    dialogEnterText(const automation::DialogLegacyInputExecutionRequest& request);
    automation::DialogActionResult dialogHandleFile(const std::optional<std::string>& path,
                                                    const std::optional<std::string>& filename,
                                                    const std::optional<std::string>& actionButton,
                                                    std::optional<bool> ensureExpanded,
                                                    const std::optional<std::string>& appName);
    automation::DialogActionResult dialogDismiss(bool force, const std::optional<std::string>& windowTitle,
                                                 const std::optional<std::string>& appName);
    automation::DialogElements dialogListElements(const std::optional<std::string>& windowTitle,
                                                  const std::optional<std::string>& appName);
    automation::DialogElements targetedDialogListElements(const automation::DialogTargetSelector& target);
    automation::PreparedDialogActionReceipt
    prepareDialogAction(const automation::DialogActionPreparationRequest& request);
    automation::DialogActionResult
    exactDialogEnterText(const automation::DialogInputExecutionRequest& request);
    automation::DialogActionResult
    exactDialogForceDismiss(const automation::DialogForcedDismissExecutionRequest& request);
    automation::DialogActionResult
    performPreparedDialogAction(const automation::PreparedDialogActionReceipt& receipt);

    // Pointer gestures inside one exact window: a self-contained background drag, and a button
    // held across requests by an owner the host issued. The client keeps no hold state.
    automation::ExactWindowHeldPointerOwner createExactWindowHeldPointerOwner();
    automation::UIAutomationActionResult<automation::ExactWindowHeldPointerReceipt>
    beginExactWindowPointerHold(const automation::ExactWindowHeldPointerOwner& owner,
                                const automation::ExactWindowHeldPointerRequest& request);
    automation::UIAutomationActionResult<automation::ExactWindowHeldPointerTermination>
    releaseExactWindowPointerHold(const automation::ExactWindowHeldPointerOwner& owner,
                                  const automation::ExactWindowHeldPointerReceipt& receipt);
    automation::UIAutomationActionResult<automation::ExactWindowHeldPointerTermination>
    revokeExactWindowPointerHold(const automation::ExactWindowHeldPointerOwner& owner,
                                 const automation::ExactWindowHeldPointerReceipt& receipt);
    automation::UIAutomationActionResult<std::optional<automation::ExactWindowHeldPointerTermination>>
    disconnectExactWindowHeldPointerOwner(const automation::ExactWindowHeldPointerOwner& owner);
    automation::UIAutomationActionResult<> dragExactWindow(const automation::ExactWindowDragRequest& request);

    // Desktop observation. The pixels and files the result names are proven to be those the
    // host observed before the result is handed on.
    automation::UIAutomationActionResult<automation::DesktopObservationResult>
    desktopObservationWithOutcome(const automation::DesktopObservationRequest& request);
    automation::DesktopObservationResult
    desktopObservation(const automation::DesktopObservationRequest& request);

    // Screenshots and element inventories. The shipped host's allow-list refuses them; other
    // hosts may serve them. An attested capture reply is checked against its request first.
    automation::CaptureResult captureScreen(std::optional<std::int64_t> displayIndex,
                                            automation::CaptureVisualizerMode visualizerMode,
                                            automation::CaptureScalePreference scale);
    automation::CaptureResult captureWindow(const std::string& appIdentifier,
                                            std::optional<std::int64_t> windowIndex,
                                            automation::CaptureVisualizerMode visualizerMode,
                                            automation::CaptureScalePreference scale);
    // The window by its window-server number, with no application selector.
    automation::CaptureResult captureWindow(std::uint32_t windowID,
                                            automation::CaptureVisualizerMode visualizerMode,
                                            automation::CaptureScalePreference scale);
    automation::CaptureResult captureFrontmost(automation::CaptureVisualizerMode visualizerMode,
                                               automation::CaptureScalePreference scale);
    automation::CaptureResult captureArea(const platform::Rect& rect,
                                          automation::CaptureVisualizerMode visualizerMode,
                                          automation::CaptureScalePreference scale);
    // `requestTimeoutSec` absent: the client's own request time-out.
    automation::UIAutomationActionResult<automation::ElementDetectionResult>
    detectElementsWithOutcome(const platform::Bytes& in, const std::optional<std::string>& snapshotId,
                              const std::optional<automation::WindowContext>& windowContext,
                              std::optional<double> requestTimeoutSec);
    automation::ElementDetectionResult
    detectElements(const platform::Bytes& in, const std::optional<std::string>& snapshotId,
                   const std::optional<automation::WindowContext>& windowContext,
                   std::optional<double> requestTimeoutSec);
    automation::UIAutomationActionResult<automation::ElementDetectionResult>
    inspectAccessibilityTreeWithOutcome(const std::optional<automation::WindowContext>& windowContext,
                                        std::optional<double> requestTimeoutSec);
    automation::ElementDetectionResult
    inspectAccessibilityTree(const std::optional<automation::WindowContext>& windowContext,
                             std::optional<double> requestTimeoutSec);

    // Agent execution (AgentExecution/): one supervised agent run, trusted only once its trace
    // proved itself against the request and the reply came with its signed receipt bundle. The
    // time-out must cover the run's start and run time-outs.
    TovikBridgeAgentExecutionTraceResponse
    agentExecutionTrace(const TovikBridgeAgentExecutionTraceRequest& request, double timeoutSeconds);
    TovikBridgeAgentExecutionTraceDelivery
    agentExecutionTraceWithReceipt(const TovikBridgeAgentExecutionTraceRequest& request,
                                   double timeoutSeconds);
    // The signed terminal bundle of a run, an error answer of the host included.
    TovikBridgeOperationReceiptBundle
    agentExecutionTraceReceiptBundle(const TovikBridgeAgentExecutionTraceRequest& request,
                                     double timeoutSeconds);

    // Process generations: whether one exact generation is still alive, as the host signs it.
    // The feature and the request are checked before anything is sent; each call takes the
    // client's own request time-out and insists on the signed receipt.
    TovikBridgeProcessGenerationObservationDelivery
    observeProcessGenerationWithReceipt(const TovikBridgeProcessGenerationObservationRequest& request);
    TovikBridgeProcessGenerationObservationResponse
    observeProcessGeneration(const TovikBridgeProcessGenerationObservationRequest& request);
    // The signed bundle of the host's terminal answer, an error answer included.
    TovikBridgeOperationReceiptBundle
    observeProcessGenerationReceiptBundle(const TovikBridgeProcessGenerationObservationRequest& request);

    // Certification (its records in BridgeWireModel/): one piece of evidence a local producer gave the
    // host, trusted only once it is bound to the request, the expected producer and the listener
    // of its signed receipt bundle. The request is checked before anything is sent; each call
    // takes the client's own request time-out.
    TovikBridgeCertificationProducerAttestationResponse
    attestCertificationProducer(const TovikBridgeCertificationProducerAttestationRequest& request);
    TovikBridgeCertificationProducerAttestationDelivery
    attestCertificationProducerWithReceipt(const TovikBridgeCertificationProducerAttestationRequest& request);
    // The signed bundle of an attestation, an error answer of the host included.
    TovikBridgeOperationReceiptBundle certificationProducerAttestationReceiptBundle(
        const TovikBridgeCertificationProducerAttestationRequest& request);

    // Browser sessions. Each checks the reply itself on top of the receipt verification, and
    // refuses before sending what the negotiated host cannot carry.
    TovikBridgeBrowserStatus browserStatus(const std::optional<std::string>& channel,
                                           const std::optional<platform::UUID>& sessionID);
    TovikBridgeBrowserStatus browserConnect(const std::optional<std::string>& channel,
                                            const std::optional<std::string>& browserURL);
    DesktopActionResult<TovikBridgeBrowserStatus>
    browserConnectResult(const std::optional<std::string>& channel,
                         const std::optional<std::string>& browserURL);
    DesktopActionResult<TovikBridgeBrowserStatus>
    browserConnectResult(const platform::UUID& sessionID, const std::optional<std::string>& channel,
                         const std::optional<std::string>& browserURL);
    struct BrowserHandoffConnectResult {
        DesktopActionResult<TovikBridgeBrowserStatus> result;
        TovikBridgeOperationReceiptBundle receiptBundle;
    };
    BrowserHandoffConnectResult browserConnectHandoffResult(const std::optional<std::string>& channel,
                                                            const std::optional<std::string>& browserURL);
    TovikBridgeBrowserSessionBootstrapResponse
    browserSessionBootstrap(const std::optional<TovikBridgeOperationReceiptBundle>& receiptBundle,
                            const platform::UUID& claimID);
    void browserSessionDisconnect(const platform::UUID& sessionID);
    void browserSessionEnd(const platform::UUID& sessionID);
    void browserDisconnect();
    // Browser tool calls, bound before sending to one exact live connection receipt and, in a
    // scoped session, to its provider epoch. Mutating calls travel attested only.
    TovikBridgeBrowserToolResponse browserExecute(const TovikBridgeBrowserExecuteRequest& request);
    DesktopActionResult<TovikBridgeBrowserToolResponse>
    browserExecuteResult(const TovikBridgeBrowserExecuteRequest& request);
    // The terminal failure an error says a scoped session met; none for every other error.
    static std::optional<TovikBridgeBrowserSessionTerminalFailure>
    browserSessionTerminalFailure(const std::exception_ptr& error);

private:
    // The capture a reply carries; `error` thrown unchanged, any other case the
    // unexpected-response envelope.
    static automation::CaptureResult unwrapCapture(const TovikBridgeResponse& response);
    automation::CaptureResult sendCapture(const TovikBridgeRequest& request);
    automation::UIAutomationActionResult<automation::ElementDetectionResult>
    elementDetectionWithOutcome(const TovikBridgeRequest& request, const std::string& unexpectedResponseText,
                                std::optional<double> requestTimeoutSec);
    // The trace of an `agentExecutionTrace` answer once validated against `request`; `error`
    // thrown unchanged, any other case the unexpected-response envelope.
    static TovikBridgeAgentExecutionTraceResponse
    validatedAgentExecutionResponse(const TovikBridgeResponse& response,
                                    const TovikBridgeAgentExecutionTraceRequest& request);
    // The client's own check of a browser status reply: a receipt is a canonical process-bound
    // target (on a natively binding host), a complete DevTools endpoint, or a local process.
    void validateBrowserStatus(const TovikBridgeBrowserStatus& status) const;
    TovikBridgeBrowserStatus directBrowserConnect(const TovikBridgeBrowserChannelRequest& request);
    TovikBridgeBrowserExecuteRequest
    receiptBoundBrowserRequest(const TovikBridgeBrowserExecuteRequest& request);
    TovikBridgeBrowserToolResponse directBrowserExecute(const TovikBridgeBrowserExecuteRequest& request);
    void validateBrowserReadResponse(const TovikBridgeBrowserToolResponse& response,
                                     const TovikBridgeBrowserExecuteRequest& request) const;

    // The one road of the type-action methods: a `typeResult` reply under the "type actions"
    // label, the attested target required only where asked.
    automation::UIAutomationActionResult<automation::TypeResult>
    typeActionResult(const TovikBridgeRequest& request, bool requiresTargetIdentity,
                     TovikBridgeOperationReceiptRequirement operationReceiptRequirement);

    // An outcome-carrying request whose only success is `ok`, named by `expectedResponse` in
    // its unexpected-response text.
    automation::UIAutomationActionResult<> voidActionResult(const TovikBridgeRequest& request,
                                                            const std::string& expectedResponse);
    bool decodeDaemonStopResponse(const TovikBridgeResponse& response);
    automation::UIAutomationActionResult<>
    clickWithOutcome(const automation::ClickTarget& target, ClickType clickType,
                     const std::optional<std::string>& snapshotId,
                     const automation::ApplicationProcessIdentity& expectedProcessIdentity,
                     std::optional<bool> allowsAccessibilityValueDelivery);
    automation::UIAutomationActionResult<>
    clickWithOutcome(const automation::ClickTarget& target, ClickType clickType,
                     const std::optional<std::string>& snapshotId,
                     const automation::ExactWindowClickEvidence& windowEvidence,
                     std::optional<bool> allowsAccessibilityValueDelivery);
    // The policy sent when the caller states none: true only where the host can honour it.
    std::optional<bool> capabilityAccessibilityValuePolicy() const;
    // The application the host finds for `identifier`, taken only when the identifier names it by
    // equality: the host's lookup searches, and a road that acts never takes the "Sticky Notes" it
    // finds for "Notes" (`TovikError.appNotFound` naming it as the nearest).
    automation::ServiceApplicationInfo namedApplication(const std::string& identifier);
    // The named application's generation (`namedApplication`), named "PID:<pid>".
    automation::ApplicationActivationRequest pinnedApplication(const std::string& identifier);
    struct PinnedWindow {
        automation::WindowTarget target;
        automation::WindowMutationIdentity identity;
    };
    // The window a target names among those the host lists for it: of a title, the window titled
    // so (`WindowTitleChooser`); of an application named alone, its first listed window; a window
    // of an application named by its name only when that name names its owner (`namedApplication`).
    PinnedWindow resolvedPinnedWindowMutation(const automation::WindowTarget& target);
    // Throws the exact-target refusal named by `expectedResponse` when the host attests nothing.
    void requireAttestedMenuResultTransport(const std::string& expectedResponse);
    // A host that completed a handshake without attesting its listener.
    bool isReceiptlessHost() const;
    // The older menu-bar click, carrying the name or index alone; `expectedResponse` names it.
    automation::ClickResult legacyMenuBarClick(const TovikBridgeRequest& request,
                                               const std::string& expectedResponse);
    static automation::DeterministicDesktopLeafSelector::Selection<automation::MenuBarItemInfo>
    resolveMenuBarSelection(const std::string& named, const std::vector<automation::MenuBarItemInfo>& items);
    std::string createSnapshot(const std::optional<platform::Date>& pendingAt,
                               std::optional<bool> explicitOnly);
    // Release and revoke: the cleanup check, the exact-target gate, the send and the reply.
    automation::UIAutomationActionResult<automation::ExactWindowHeldPointerTermination>
    finishExactWindowPointerHold(const TovikBridgeRequest& request, const std::string& expectedResponse);
    std::optional<DesktopActionOutcome> windowMutationOutcome(const TovikBridgeRequest& request);
};

} // namespace tovik::bridge
