#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Crypto/Ed25519PrivateKey.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeNegotiatedSessionCapabilities.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptArchiveFileSystem.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptArchiveMaintenance.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationSessionClaim.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationSessionClaimResult.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeListenerAttestation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationProcessIdentity.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceipt.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationSessionAttestation.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeLivePeerIdentity.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgePeer.hpp"

namespace tovik::bridge {

struct TovikBridgeAttestedOperationRequest;

// The host's authority over attested operations of one listener start: a fresh signing key that
// lives only in memory, the signed listener attestation, the registry of operation sessions bound
// to the exact live processes that asked for them, and that listener's private receipt archive.
//
// Locks: `lock_` guards the registry and is held only for in-memory work; the archive
// maintenance queue's lock may be taken inside it, never the reverse. Claim, pin and reservation
// locks are never held together with `lock_`. Signing and file work run on detached threads that
// the caller awaits.
class TovikBridgeOperationReceiptAuthority : public std::enable_shared_from_this<TovikBridgeOperationReceiptAuthority> {
public:
    using SessionAttestationWriter = std::function<void(const platform::Bytes& data, const std::string& path)>;
    using ProcessStartIdentityProvider = std::function<std::optional<std::uint64_t>(std::int32_t)>;

    // The live peer a session was made for. Equal when every field is.
    struct OperationSessionPeerBinding {
        TovikBridgeOperationProcessIdentity client;
        std::int32_t auditTokenProcessIdentifierVersion = 0;
        std::uint32_t userIdentifier = 0;
        TovikBridgeLivePeerIdentity liveIdentity;
        std::optional<std::string> bundleIdentifier;
        std::optional<std::string> teamIdentifier;

        // Throws peerIdentityMismatch unless the peer carries a live identity with a code hash and
        // its own fields agree with that identity.
        explicit OperationSessionPeerBinding(const TovikBridgePeer& peer);

        friend bool operator==(const OperationSessionPeerBinding&, const OperationSessionPeerBinding&) = default;
    };

    // Keeps a session from being replaced, pruned or removed while a request acts under it.
    // Releasing is idempotent, and a pin that is dropped unreleased releases itself; it must never
    // be released or dropped while the authority's lock is held. A pin holds nothing until the
    // authority arms it in `authorizeSession`.
    class SessionAuthorizationPin {
    public:
        explicit SessionAuthorizationPin(platform::UUID sessionID);
        ~SessionAuthorizationPin();
        SessionAuthorizationPin(const SessionAuthorizationPin&) = delete;
        SessionAuthorizationPin& operator=(const SessionAuthorizationPin&) = delete;

        const platform::UUID& sessionID() const { return sessionID_; }
        void release();

    private:
        friend class TovikBridgeOperationReceiptAuthority;

        std::mutex lock_;
        std::shared_ptr<TovikBridgeOperationReceiptAuthority> authority_;
        const platform::UUID sessionID_;
    };

    struct SessionAuthorization {
        TovikBridgePeer peer;
        std::shared_ptr<SessionAuthorizationPin> pin;
    };

    // The writer sessions use by default: the private atomic write.
    static SessionAttestationWriter defaultSessionAttestationWriter();

    // Makes the key, the listener directories below `temporaryDirectory` and the signed listener
    // attestation, after pruning older listener directories of the same socket. Throws
    // invalidOperationSessionConfiguration for limits out of range, invalidListenerAttestation
    // when the own process's identity cannot be read, and the archive's errors. Hold the result
    // in a shared pointer: pins and background work refer to it.
    TovikBridgeOperationReceiptAuthority(
        const std::string& socketPath, std::int64_t maximumClaimCount, std::int64_t maximumSessionCount,
        std::int64_t maximumActiveSessionCountPerPeer, std::int64_t retainedRetiredSessionCount,
        TovikBridgeOperationReceiptArchiveFileSystem archiveFileSystem = TovikBridgeOperationReceiptArchiveFileSystem::live(),
        SessionAttestationWriter sessionAttestationWriter = defaultSessionAttestationWriter(),
        const std::string& temporaryDirectory = defaultTemporaryDirectory());

    TovikBridgeOperationReceiptAuthority(const TovikBridgeOperationReceiptAuthority&) = delete;
    TovikBridgeOperationReceiptAuthority& operator=(const TovikBridgeOperationReceiptAuthority&) = delete;
    virtual ~TovikBridgeOperationReceiptAuthority() = default;

    const TovikBridgeListenerAttestation& attestation() const { return attestation_; }
    const std::string& archiveDirectory() const { return archiveDirectory_; }
    const std::string& sessionArchiveRoot() const { return sessionArchiveRoot_; }
    const std::string& archiveTrashRoot() const { return archiveTrashRoot_; }
    std::int64_t maximumClaimCount() const { return maximumClaimCount_; }
    std::int64_t maximumSessionCount() const { return maximumSessionCount_; }
    std::int64_t maximumActiveSessionCount() const { return maximumActiveSessionCount_; }
    std::int64_t maximumActiveSessionCountPerPeer() const { return maximumActiveSessionCountPerPeer_; }
    std::int64_t retainedRetiredSessionCount() const { return retainedRetiredSessionCount_; }

    // Whether some registered session, active or retired, is bound to exactly this live peer.
    bool hasProvisionalSession(const TovikBridgeLivePeerIdentity& liveIdentity) const;
    // Whether some registered session is bound to a live peer of this kernel token and its
    // numbers, whatever its start identity and code hash: what can be known of a peer before its
    // executable is hashed. A peer answered false here has no session to act under.
    bool mayHaveProvisionalSession(const TovikBridgePeerAuditIdentity& audit) const;
    // The session-bound peer and a pin, when the session is registered and bound to exactly this
    // live peer; nothing otherwise.
    std::optional<SessionAuthorization> authorizeSession(const platform::UUID& sessionID,
                                                         const TovikBridgeLivePeerIdentity& liveIdentity);

    // The session attestation for a handshake: an existing unclaimed session, the result of an
    // identical pending creation, or a new session signed and archived off the caller's thread.
    TovikBridgeOperationSessionAttestation
    createSession(const platform::UUID& clientInstanceID, const TovikBridgePeer& peer,
                  const TovikBridgeNegotiatedSessionCapabilities& negotiatedCapabilities,
                  const std::optional<platform::UUID>& replacing);

    // The three calls of a request's claim. They are virtual only so that test support can count
    // and fail them around a real authority; the host never overrides them.
    //
    // Accepts the request's sequence number exactly once, or answers a signed refusal that names
    // the successor session when one could be made.
    virtual TovikBridgeOperationSessionClaimResult
    claim(const TovikBridgeAttestedOperationRequest& request, const TovikBridgePeer& peer,
          const ProcessStartIdentityProvider& currentProcessStartIdentity = defaultProcessStartIdentity());
    // Signs the receipt of a claimed request and archives it before it is handed out; a claim is
    // signed at most once.
    virtual TovikBridgeOperationReceipt signAndArchive(const TovikBridgeOperationReceiptPayload& payload,
                                                       const std::shared_ptr<TovikBridgeOperationSessionClaim>& claim);
    // Ends a claim; any number of calls give back its in-flight slot once.
    virtual void complete(const std::shared_ptr<TovikBridgeOperationSessionClaim>& claim);

    // Makes the unarmed pin `authorizeSession` arms. Virtual only so that test support can fail
    // it; the host never overrides it.
    virtual std::shared_ptr<SessionAuthorizationPin> makeSessionAuthorizationPin(const platform::UUID& sessionID);

    // Deletes the listener directories in `root` beyond the 15 most recently modified, sparing
    // `current` and anything that is not a private directory of ours named by a UUID.
    static void pruneOldListenerDirectories(const std::string& root, const std::string& current);

    // The user's temporary directory (platform::fs::userTemporaryDirectory, with `sharedBase` in
    // place of "/tmp" and `home` in place of the home of the user database): every host of the
    // user finds the same one, taken shared name or not, so each listener's start prunes what the
    // earlier ones of its socket left. Only when the shared name is taken and the home cannot
    // hold one either (a missing home, as system accounts have) is it a fresh private directory
    // in `sharedBase`, made once per process, and a warning says so.
    static std::string defaultTemporaryDirectory();
    static std::string defaultTemporaryDirectory(const std::string& sharedBase,
                                                 const std::optional<std::string>& home = std::nullopt);
    static ProcessStartIdentityProvider defaultProcessStartIdentity();

private:
    struct OperationSessionState {
        TovikBridgeOperationSessionAttestation attestation;
        OperationSessionPeerBinding peerBinding;
        TovikBridgeNegotiatedSessionCapabilities negotiatedCapabilities;
        std::uint64_t ordinal = 0;
        bool acceptingClaims = true;
        std::optional<platform::UUID> successorSessionID;
        std::int64_t claimedCount = 0;
        std::int64_t inFlightCount = 0;
        std::int64_t authorizationPinCount = 0;
        std::optional<platform::UUID> archiveCleanupReservationID;
        std::optional<platform::UUID> capacityReplacementSessionID;
        std::vector<std::uint64_t> claimedSequenceWords;

        bool isClaimed(std::uint64_t sequence) const;
        void markClaimed(std::uint64_t sequence);
    };

    struct OperationSessionCreationKey {
        platform::UUID clientInstanceID;
        std::optional<platform::UUID> predecessorSessionID;
        TovikBridgeNegotiatedSessionCapabilities negotiatedCapabilities;
        std::int32_t processIdentifier = 0;
        std::uint64_t processStartIdentity = 0;
        std::string codeSignatureHash;
        std::int32_t auditTokenProcessIdentifierVersion = 0;
        std::uint32_t userIdentifier = 0;
        platform::Bytes auditToken;
        std::optional<std::string> bundleIdentifier;
        std::optional<std::string> teamIdentifier;

        friend bool operator==(const OperationSessionCreationKey&, const OperationSessionCreationKey&) = default;
    };

    // The attestation a creation produced, or why it failed.
    struct CreationResult {
        std::optional<TovikBridgeOperationSessionAttestation> attestation;
        std::optional<TovikBridgeOperationReceiptError> error;

        TovikBridgeOperationSessionAttestation value() const;
    };

    // One pending creation; identical creations share its result.
    class OperationSessionCreationReservation {
    public:
        OperationSessionCreationReservation(OperationSessionCreationKey creationKey, platform::UUID newSessionID,
                                            TovikBridgeOperationSessionAttestation::UnsignedPayload attestationPayload,
                                            OperationSessionPeerBinding binding, std::uint64_t creationOrdinal,
                                            std::optional<platform::UUID> replacedSessionID);

        const OperationSessionCreationKey key;
        const platform::UUID sessionID;
        const TovikBridgeOperationSessionAttestation::UnsignedPayload unsignedAttestation;
        const OperationSessionPeerBinding peerBinding;
        const std::uint64_t ordinal;
        const std::optional<platform::UUID> capacityReplacementSessionID;

        // Waits, whatever the caller's cancellation, until the creator resolves it.
        TovikBridgeOperationSessionAttestation waitForResult();
        // The first result wins; waiters resume in the order they arrived, outside the lock.
        void resolve(const CreationResult& result);

    private:
        std::mutex lock_;
        std::optional<CreationResult> result_;
        std::vector<std::shared_ptr<platform::OneShot<CreationResult>>> waiters_;
    };
    using Reservation = std::shared_ptr<OperationSessionCreationReservation>;

    struct OperationSessionCreationAction {
        enum class Kind { immediate, wait, persist, failure, archiveMaintenanceRequired };
        Kind kind = Kind::failure;
        std::optional<TovikBridgeOperationSessionAttestation> attestation;
        Reservation reservation;
        std::optional<TovikBridgeOperationReceiptError> error;
    };

    struct ActiveSessionCapacityCounts {
        std::int64_t global = 0;
        std::int64_t peer = 0;
    };

    struct DeadClientProbe {
        platform::UUID sessionID;
        TovikBridgeOperationProcessIdentity client;
        TovikBridgeLivePeerIdentity liveIdentity;
    };

    // Registry.
    OperationSessionState* sessionLocked(const platform::UUID& sessionID) const;
    Reservation reservationLocked(const OperationSessionCreationKey& key) const;
    bool isLinkedLocked(const platform::UUID& sessionID) const;
    // Nothing in flight, nothing pinned and no other session linked to it: the part every retirement,
    // replacement and pruning rule asks before it may touch `state`.
    bool isUnusedLocked(const platform::UUID& sessionID, const OperationSessionState& state) const;
    static std::int64_t currentUnixMilliseconds();
    template <typename T> platform::Bytes signCanonical(const T& value) const;
    std::string sessionDirectory(const platform::UUID& sessionID) const;
    void releasePin(const platform::UUID& sessionID);

    // Session creation.
    TovikBridgeOperationSessionAttestation
    resolveSessionCreation(OperationSessionCreationAction action, const platform::UUID& clientInstanceID,
                           const OperationSessionPeerBinding& peerBinding,
                           const TovikBridgeNegotiatedSessionCapabilities& negotiatedCapabilities,
                           const std::optional<platform::UUID>& replacing);
    OperationSessionCreationAction
    prepareSessionCreationLocked(const platform::UUID& clientInstanceID, const OperationSessionPeerBinding& peerBinding,
                                 const TovikBridgeNegotiatedSessionCapabilities& negotiatedCapabilities,
                                 const std::optional<platform::UUID>& replacing);
    OperationSessionCreationAction prepareRolloverCreationLocked(const OperationSessionState& session);
    std::optional<platform::UUID> capacityReplacementSessionIDLocked(const OperationSessionPeerBinding& peerBinding,
                                                                     const std::optional<platform::UUID>& excluding) const;
    ActiveSessionCapacityCounts additionalActiveSessionCapacityCountsLocked(
        const OperationSessionPeerBinding& peerBinding) const;
    std::optional<platform::UUID> oldestQuiescentPeerSessionIDLocked(const OperationSessionPeerBinding& peerBinding,
                                                                     const std::optional<platform::UUID>& excluding) const;
    TovikBridgeOperationSessionAttestation persistSessionAttestation(const Reservation& reservation) const;
    // Signs and stores with the caller's domain left meanwhile; every error as a receipt error.
    CreationResult persistOutsideDomain(const Reservation& reservation);
    CreationResult commitSessionCreationLocked(const Reservation& reservation, const CreationResult& persistenceResult);
    void releaseCapacityReplacementLocked(const Reservation& reservation);
    // Forgets a creation that failed with no memory or no thread before it was committed: its
    // registration and its mark on the session it meant to replace go, and its waiters hear the
    // failure being handled.
    void abandonCreation(const Reservation& reservation) noexcept;
    void discardLocked(const Reservation& reservation);

    // Retirement and cleanup.
    void retireDeadClientSessions(const OperationSessionPeerBinding& replacingWith);
    void pruneRetiredSessionsLocked(bool removeUntilBelowMaximum, const std::optional<platform::UUID>& excluding);
    void queueArchiveCleanupLocked(const std::string& directory);
    // Throws when the cleanup pass cannot be started (PosixError).
    void scheduleRetiredSessionArchiveCleanup();
    // For the ends of calls whose own work is done (and destructors): a pass that cannot be
    // started is logged and left to the next scheduling.
    void scheduleRetiredSessionArchiveCleanupAfterward() noexcept;
    bool performRequiredArchiveMaintenance();
    bool commitArchiveQuarantineLocked(const TovikBridgeOperationReceiptArchiveCleanupJob& job);
    TovikBridgeOperationReceiptArchiveMaintenance::CommitQuarantine commitOperation();
    std::string newQuarantineDirectory() const;

    // Claims.
    struct RolloverSource {
        TovikBridgeOperationSessionAttestation attestation;
        OperationSessionPeerBinding peerBinding;
        TovikBridgeNegotiatedSessionCapabilities negotiatedCapabilities;
    };
    // The successor a rollover refusal names; nothing when none can be made now.
    std::optional<TovikBridgeOperationSessionAttestation> obtainSuccessor(OperationSessionCreationAction action,
                                                                          const RolloverSource& predecessor);

    TovikBridgeListenerAttestation attestation_;
    std::optional<platform::crypto::Ed25519PrivateKey> privateKey_;
    std::string archiveDirectory_;
    std::string sessionArchiveRoot_;
    std::string archiveTrashRoot_;
    std::int64_t maximumClaimCount_ = 0;
    std::int64_t maximumSessionCount_ = 0;
    std::int64_t maximumActiveSessionCount_ = 0;
    std::int64_t maximumActiveSessionCountPerPeer_ = 0;
    std::int64_t retainedRetiredSessionCount_ = 0;
    std::shared_ptr<TovikBridgeOperationReceiptArchiveMaintenance> archiveMaintenance_;
    SessionAttestationWriter sessionAttestationWriter_;
    std::string listenerPublicKeySHA256_;

    mutable std::mutex lock_;
    mutable std::mutex signingLock_;
    std::map<platform::UUID, std::unique_ptr<OperationSessionState>> sessions_;
    std::vector<Reservation> sessionCreations_;
    std::uint64_t sessionOrdinal_ = 0;
};

} // namespace tovik::bridge
