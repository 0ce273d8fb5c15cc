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
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeListenerAttestation.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationProcessIdentity.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceipt.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeBlockingRequest.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientConnectionCancellation.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientHostAuthentication.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientInputCapabilities.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientOperationSession.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientOperationSessionReservation.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeOperationReceiptExportFailure.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeReceiptlessHostReservation.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeConnectedHostIdentity.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeBlockingIO.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorCode.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHandshakeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHostIdentity.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeProtocolVersion.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeAuthenticatedHostIdentity.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::bridge {

// The client end of the bridge: one per host socket, used for every request to that host.
// Its configuration is fixed at construction; everything the handshake and the operation
// session build up later belongs to its domain and changes only inside it.
//
// A client always authenticates the host it reaches. Without any trusted Team ID it trusts no
// host at all, rather than talking to whatever process owns the socket.
class TovikBridgeClient {
public:
    using EnqueueTransport = std::function<void(const platform::Deadline& deadline, TovikBridgeBlockingIO::Job work)>;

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

    // --- Operation session. Each runs inside the client's domain without suspending, so a
    // reservation is atomic with respect to every other request of this client.

    std::optional<TovikBridgeOperationReceipt> lastOperationReceipt() const;
    std::optional<TovikBridgeOperationReceiptExportFailure> lastOperationReceiptExportFailure() const;

    // Takes the next sequence number; nothing while the client runs receiptless. Throws
    // TovikBridgeClientOperationSessionError.
    std::optional<TovikBridgeClientOperationSessionReservation> reserveOperationSession();
    bool operationSessionRequiresRenewal() const;
    // Installs the successor a verified rollover named for the session `replacingSessionID`
    // reserved in `expectedEpoch`; returns the installed session's epoch.
    std::uint64_t installOperationSession(const TovikBridgeOperationSessionAttestation& successor,
                                          const TovikBridgeListenerAttestation& listenerAttestation,
                                          const platform::UUID& replacingSessionID, std::uint64_t expectedEpoch);
    // The host's figure can only lower the client's count.
    void recordOperationSessionReceipt(const platform::UUID& sessionID, std::uint64_t epoch,
                                       std::int64_t remainingClaimCount);
    // Calls naming a session or epoch that is no longer installed are ignored.
    void invalidateOperationSession(const platform::UUID& sessionID, std::uint64_t epoch);
    void requireColdHandshakeRetainingOperationSession(const platform::UUID& sessionID, std::uint64_t epoch);
    void invalidateReceiptlessAuthenticatedHost(const std::optional<TovikBridgeReceiptlessHostReservation>& reservation);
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
    static std::optional<TovikBridgeAuthenticatedHostIdentity> authenticatedHostIdentity(
        const TovikBridgeHostIdentity& advertised, const TovikBridgeListenerAttestation& listener,
        const TovikBridgeHost::PeerSigningIdentity& signingIdentity);

    // --- Failure builders, in the canonical outcome vocabulary.

    // A mutating request cancelled before any byte reached the host: retry safe.
    static DesktopActionFailure preTransportRequestCancelledFailure(TovikBridgeOperation operation);
    // A mutating request that could not get its operation session before dispatch: retry safe.
    static DesktopActionFailure preTransportSessionUnavailableFailure(TovikBridgeOperation operation,
                                                                      const std::exception_ptr& cause);
    // A mutating request that may have reached the host without a verified reply: retry unsafe.
    static DesktopActionFailure responseLostFailure(TovikBridgeOperation operation, std::string causeDescription,
                                                    const std::optional<platform::UUID>& requestID);
    // The cause text of a reply whose receipt could not be verified; `contextHostBuild` is the
    // host build of the reservation the request was sent under.
    static std::string receiptValidationFailureDescription(const std::exception_ptr& error,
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
                      TovikBridgeClientHostAuthentication hostAuthentication, EnqueueTransport enqueueTransport);

    // Capability gates: each throws its refusal (a DesktopActionFailure) or its
    // `operationNotSupported` envelope; nothing changes on failure. Run inside the domain.
    void requireNegotiatedInputCapabilities(const TovikBridgeRequest& request) const;
    void requireObservationCapabilities(const TovikBridgeRequest& request) const;
    void requireElementMutationCapabilities(TovikBridgeOperation operation) const;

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
    std::optional<TovikBridgeOperationReceiptExportFailure> latestOperationReceiptExportFailure_;
    bool operationSessionInvalidated_ = false;
    std::uint64_t handshakeEpoch_ = 0;
    std::uint64_t operationSessionEpoch_ = 0;
    std::optional<std::uint64_t> activeHandshakeToken_;
    bool hasSuccessfulHandshake_ = false;
    std::optional<TovikBridgeConnectedHostIdentity> receiptlessAuthenticatedHost_;
    std::uint64_t receiptlessAuthenticationEpoch_ = 0;
};

} // namespace tovik::bridge
