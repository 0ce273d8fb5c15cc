#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptAuthority.hpp"

#include <unistd.h>

#include <mutex>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgePrivateReceiptArchive.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeCodeSignatureIdentity.hpp"

namespace tovik::bridge {

namespace {

constexpr std::int64_t kLargestClaimCount = 16384;

bool hasCodeSignatureHash(const TovikBridgeLivePeerIdentity& liveIdentity) {
    return liveIdentity.codeSignatureHash && !liveIdentity.codeSignatureHash->empty();
}

} // namespace

// MARK: - Peer binding

TovikBridgeOperationReceiptAuthority::OperationSessionPeerBinding::OperationSessionPeerBinding(
    const TovikBridgePeer& peer)
    : liveIdentity([&] {
          if (!peer.liveIdentity || !hasCodeSignatureHash(*peer.liveIdentity))
              throw TovikBridgeOperationReceiptError::peerIdentityMismatch();
          return *peer.liveIdentity;
      }()),
      bundleIdentifier(peer.bundleIdentifier), teamIdentifier(peer.teamIdentifier) {
    const bool agrees = peer.processIdentifier == liveIdentity.processIdentifier &&
                        peer.auditTokenProcessIdentifierVersion == liveIdentity.processIdentifierVersion &&
                        peer.processStartIdentity == liveIdentity.processStartIdentity &&
                        peer.codeSignatureHash == liveIdentity.codeSignatureHash &&
                        peer.userIdentifier == liveIdentity.effectiveUserIdentifier;
    if (!agrees) throw TovikBridgeOperationReceiptError::peerIdentityMismatch();
    client = TovikBridgeOperationProcessIdentity{liveIdentity.processIdentifier, liveIdentity.processStartIdentity,
                                                 *liveIdentity.codeSignatureHash};
    auditTokenProcessIdentifierVersion = liveIdentity.processIdentifierVersion;
    userIdentifier = liveIdentity.effectiveUserIdentifier;
}

// MARK: - Construction

TovikBridgeOperationReceiptAuthority::SessionAttestationWriter
TovikBridgeOperationReceiptAuthority::defaultSessionAttestationWriter() {
    return [](const platform::Bytes& data, const std::string& path) {
        TovikBridgePrivateReceiptArchive::writeAtomically(data, path);
    };
}

std::string TovikBridgeOperationReceiptAuthority::defaultTemporaryDirectory() { return defaultTemporaryDirectory("/tmp"); }

std::string
TovikBridgeOperationReceiptAuthority::defaultTemporaryDirectory(const std::string& sharedBase,
                                                                const std::optional<std::string>& home) {
    // The archive is this listener's own and no other process needs to find it again: when the
    // home cannot hold the directory either, a fresh one keeps the host starting.
    return platform::fs::userTemporaryDirectory(sharedBase, home,
                                                platform::fs::HomeFallbackFailure::freshPrivateDirectory);
}

TovikBridgeOperationReceiptAuthority::ProcessStartIdentityProvider
TovikBridgeOperationReceiptAuthority::defaultProcessStartIdentity() {
    return [](std::int32_t pid) { return automation::SystemIdentityResolver::processStartIdentity(pid); };
}

std::int64_t TovikBridgeOperationReceiptAuthority::currentUnixMilliseconds() {
    return platform::WallClock::system()->now().millisecondsSince1970Floor().value_or(0);
}

TovikBridgeOperationReceiptAuthority::TovikBridgeOperationReceiptAuthority(
    const std::string& socketPath, std::int64_t maximumClaimCount, std::int64_t maximumSessionCount,
    std::int64_t maximumActiveSessionCountPerPeer, std::int64_t retainedRetiredSessionCount,
    TovikBridgeOperationReceiptArchiveFileSystem archiveFileSystem, SessionAttestationWriter sessionAttestationWriter,
    const std::string& temporaryDirectory) {
    const bool limitsValid = maximumClaimCount >= 1 && maximumClaimCount <= kLargestClaimCount &&
                             maximumSessionCount >= 1 && maximumActiveSessionCountPerPeer >= 1 &&
                             retainedRetiredSessionCount >= 1 && retainedRetiredSessionCount < maximumSessionCount;
    if (!limitsValid) throw TovikBridgeOperationReceiptError::invalidOperationSessionConfiguration();

    const auto processIdentifier = static_cast<std::int32_t>(::getpid());
    const auto startIdentity = automation::SystemIdentityResolver::processStartIdentity(processIdentifier);
    const auto codeSignatureHash = TovikBridgeCodeSignatureIdentity::codeSignatureHash(processIdentifier);
    if (!startIdentity || !codeSignatureHash) throw TovikBridgeOperationReceiptError::invalidListenerAttestation();

    auto privateKey = platform::crypto::Ed25519PrivateKey::generate();
    const platform::Bytes publicKey = privateKey.publicKey().rawRepresentation();
    const platform::UUID listenerInstanceID = platform::UUID::random();

    const std::string socketDirectory =
        platform::fs::join(platform::fs::join(temporaryDirectory, "TovikOperationReceipts"),
                           TovikBridgeOperationReceiptCoding::sha256(platform::bytesOf(socketPath)));
    const std::string listenerDirectory =
        platform::fs::join(socketDirectory, platform::text::lowercased(listenerInstanceID.uuidString()));
    const std::string sessionRoot = platform::fs::join(listenerDirectory, "sessions");
    const std::string trashRoot = platform::fs::join(listenerDirectory, "retired-sessions");
    for (const std::string* directory : {&socketDirectory, &listenerDirectory, &sessionRoot, &trashRoot})
        TovikBridgePrivateReceiptArchive::prepareDirectory(*directory);

    pruneOldListenerDirectories(socketDirectory, listenerDirectory);

    TovikBridgeListenerAttestation::UnsignedPayload payload;
    payload.schemaVersion = 1;
    payload.listenerInstanceID = listenerInstanceID;
    payload.publicKey = publicKey;
    payload.host = TovikBridgeOperationProcessIdentity{processIdentifier, *startIdentity, *codeSignatureHash};
    payload.createdAtUnixMilliseconds = currentUnixMilliseconds();
    payload.receiptArchiveDirectory = listenerDirectory;
    auto attestation = TovikBridgeListenerAttestation::assembled(
        payload, privateKey.signature(TovikBridgeOperationReceiptCoding::canonicalData(payload)));
    TovikBridgePrivateReceiptArchive::writeAtomically(TovikBridgeOperationReceiptCoding::canonicalData(attestation),
                                                      platform::fs::join(listenerDirectory, "attestation.json"));

    attestation_ = std::move(attestation);
    privateKey_.emplace(std::move(privateKey));
    archiveDirectory_ = listenerDirectory;
    sessionArchiveRoot_ = sessionRoot;
    archiveTrashRoot_ = trashRoot;
    maximumClaimCount_ = maximumClaimCount;
    maximumSessionCount_ = maximumSessionCount;
    maximumActiveSessionCount_ = maximumSessionCount / 2;
    maximumActiveSessionCountPerPeer_ = maximumActiveSessionCountPerPeer;
    retainedRetiredSessionCount_ = retainedRetiredSessionCount;
    archiveMaintenance_ = std::make_shared<TovikBridgeOperationReceiptArchiveMaintenance>(std::move(archiveFileSystem),
                                                                                         maximumSessionCount);
    sessionAttestationWriter_ = std::move(sessionAttestationWriter);
    listenerPublicKeySHA256_ = TovikBridgeOperationReceiptCoding::sha256(publicKey);
}

template <typename T> platform::Bytes TovikBridgeOperationReceiptAuthority::signCanonical(const T& value) const {
    const std::lock_guard guard(signingLock_);
    return privateKey_->signature(TovikBridgeOperationReceiptCoding::canonicalData(value));
}

template platform::Bytes TovikBridgeOperationReceiptAuthority::signCanonical(
    const TovikBridgeOperationSessionAttestation::UnsignedPayload&) const;
template platform::Bytes TovikBridgeOperationReceiptAuthority::signCanonical(
    const TovikBridgeOperationSessionRefusal::Payload&) const;
template platform::Bytes TovikBridgeOperationReceiptAuthority::signCanonical(
    const TovikBridgeOperationReceiptPayload&) const;

std::string TovikBridgeOperationReceiptAuthority::sessionDirectory(const platform::UUID& sessionID) const {
    return platform::fs::join(sessionArchiveRoot_, platform::text::lowercased(sessionID.uuidString()));
}

// MARK: - Registry look-ups

TovikBridgeOperationReceiptAuthority::OperationSessionState*
TovikBridgeOperationReceiptAuthority::sessionLocked(const platform::UUID& sessionID) const {
    const auto found = sessions_.find(sessionID);
    return found == sessions_.end() ? nullptr : found->second.get();
}

TovikBridgeOperationReceiptAuthority::Reservation
TovikBridgeOperationReceiptAuthority::reservationLocked(const OperationSessionCreationKey& key) const {
    for (const auto& reservation : sessionCreations_)
        if (reservation->key == key) return reservation;
    return nullptr;
}

bool TovikBridgeOperationReceiptAuthority::isLinkedLocked(const platform::UUID& sessionID) const {
    for (const auto& [id, state] : sessions_)
        if (state->successorSessionID == sessionID) return true;
    for (const auto& reservation : sessionCreations_)
        if (reservation->key.predecessorSessionID == sessionID) return true;
    return false;
}

bool TovikBridgeOperationReceiptAuthority::isUnusedLocked(const platform::UUID& sessionID,
                                                          const OperationSessionState& state) const {
    return state.inFlightCount == 0 && state.authorizationPinCount == 0 && !isLinkedLocked(sessionID);
}

bool TovikBridgeOperationReceiptAuthority::OperationSessionState::isClaimed(std::uint64_t sequence) const {
    return (claimedSequenceWords[sequence / 64] >> (sequence % 64)) & 1u;
}

void TovikBridgeOperationReceiptAuthority::OperationSessionState::markClaimed(std::uint64_t sequence) {
    claimedSequenceWords[sequence / 64] |= std::uint64_t{1} << (sequence % 64);
    ++claimedCount;
}

// MARK: - Admission and authorisation

bool TovikBridgeOperationReceiptAuthority::hasProvisionalSession(const TovikBridgeLivePeerIdentity& liveIdentity) const {
    if (!hasCodeSignatureHash(liveIdentity)) return false;
    const std::lock_guard guard(lock_);
    for (const auto& [id, state] : sessions_)
        if (state->peerBinding.liveIdentity == liveIdentity) return true;
    return false;
}

bool TovikBridgeOperationReceiptAuthority::mayHaveProvisionalSession(const TovikBridgePeerAuditIdentity& audit) const {
    const platform::Bytes token(audit.token.begin(), audit.token.end());
    const std::lock_guard guard(lock_);
    for (const auto& [id, state] : sessions_) {
        const TovikBridgeLivePeerIdentity& bound = state->peerBinding.liveIdentity;
        if (bound.auditToken == token && bound.processIdentifier == audit.processIdentifier &&
            bound.processIdentifierVersion == audit.processIdentifierVersion &&
            bound.effectiveUserIdentifier == audit.effectiveUserIdentifier)
            return true;
    }
    return false;
}

std::optional<TovikBridgeOperationReceiptAuthority::SessionAuthorization>
TovikBridgeOperationReceiptAuthority::authorizeSession(const platform::UUID& sessionID,
                                                       const TovikBridgeLivePeerIdentity& liveIdentity) {
    if (!hasCodeSignatureHash(liveIdentity)) return std::nullopt;
    // The pin exists before the count it gives back is raised, and is armed only with the raise:
    // whatever fails on the way (memory, an authority no shared pointer owns) leaves the count as
    // it was, and an unarmed pin that is dropped gives back nothing. Declared before the lock, so
    // it is never dropped under it.
    std::shared_ptr<SessionAuthorizationPin> pin = makeSessionAuthorizationPin(sessionID);
    std::optional<TovikBridgePeer> peer;
    {
        const std::lock_guard guard(lock_);
        OperationSessionState* state = sessionLocked(sessionID);
        if (!state || state->peerBinding.liveIdentity != liveIdentity) return std::nullopt;
        const OperationSessionPeerBinding& binding = state->peerBinding;
        const TovikBridgeLivePeerIdentity& bound = binding.liveIdentity;
        peer = TovikBridgePeer{bound.processIdentifier,       bound.processIdentifierVersion,
                               bound.processStartIdentity,    bound.codeSignatureHash,
                               bound.effectiveUserIdentifier, binding.bundleIdentifier,
                               binding.teamIdentifier,        bound};
        std::shared_ptr<TovikBridgeOperationReceiptAuthority> self = shared_from_this();
        // Nothing from here throws until the pin holds the authority; from then on a failure
        // drops the pin outside the lock, which gives the count back.
        ++state->authorizationPinCount;
        pin->authority_ = std::move(self);
    }
    return SessionAuthorization{std::move(*peer), std::move(pin)};
}

std::shared_ptr<TovikBridgeOperationReceiptAuthority::SessionAuthorizationPin>
TovikBridgeOperationReceiptAuthority::makeSessionAuthorizationPin(const platform::UUID& sessionID) {
    return std::make_shared<SessionAuthorizationPin>(sessionID);
}

TovikBridgeOperationReceiptAuthority::SessionAuthorizationPin::SessionAuthorizationPin(platform::UUID sessionID)
    : sessionID_(sessionID) {}

TovikBridgeOperationReceiptAuthority::SessionAuthorizationPin::~SessionAuthorizationPin() { release(); }

void TovikBridgeOperationReceiptAuthority::SessionAuthorizationPin::release() {
    std::shared_ptr<TovikBridgeOperationReceiptAuthority> authority;
    {
        const std::lock_guard guard(lock_);
        authority.swap(authority_);
    }
    if (authority) authority->releasePin(sessionID_);
}

// Called from a pin's destructor, so it throws nothing: the pin stays given back whatever the
// pruning finds, and sessions it could not prune for want of memory go at the next release or
// creation.
void TovikBridgeOperationReceiptAuthority::releasePin(const platform::UUID& sessionID) {
    {
        const std::lock_guard guard(lock_);
        OperationSessionState* state = sessionLocked(sessionID);
        if (state && state->authorizationPinCount >= 1) {
            --state->authorizationPinCount;
            try {
                pruneRetiredSessionsLocked(false, std::nullopt);
            } catch (...) {
            }
        }
    }
    scheduleRetiredSessionArchiveCleanupAfterward();
}

} // namespace tovik::bridge
