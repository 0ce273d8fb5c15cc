#include <algorithm>

#include "Platform/Core/Concurrency/Actor.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptAuthority.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgePrivateReceiptArchive.hpp"

namespace tovik::bridge {

namespace {

using Error = TovikBridgeOperationReceiptError;

// Any error as a receipt error: receipt errors pass unchanged, others become a write failure.
Error receiptError(const std::exception_ptr& error) {
    if (const auto* receipt = platform::errorAs<Error>(error)) return *receipt;
    return Error::archiveWriteFailed(platform::localizedDescriptionOf(error));
}

} // namespace

TovikBridgeOperationSessionAttestation TovikBridgeOperationReceiptAuthority::CreationResult::value() const {
    if (error) throw *error;
    return *attestation;
}

// MARK: - Reservations

TovikBridgeOperationReceiptAuthority::OperationSessionCreationReservation::OperationSessionCreationReservation(
    OperationSessionCreationKey creationKey, platform::UUID newSessionID,
    TovikBridgeOperationSessionAttestation::UnsignedPayload attestationPayload, OperationSessionPeerBinding binding,
    std::uint64_t creationOrdinal, std::optional<platform::UUID> replacedSessionID)
    : key(std::move(creationKey)), sessionID(newSessionID), unsignedAttestation(std::move(attestationPayload)),
      peerBinding(std::move(binding)), ordinal(creationOrdinal), capacityReplacementSessionID(replacedSessionID) {}

TovikBridgeOperationSessionAttestation TovikBridgeOperationReceiptAuthority::OperationSessionCreationReservation::
    waitForResult() {
    std::shared_ptr<platform::OneShot<CreationResult>> waiter;
    {
        const std::lock_guard guard(lock_);
        if (result_) return result_->value();
        waiter = platform::OneShot<CreationResult>::make();
        waiters_.push_back(waiter);
    }
    // A cancelled caller still waits: the creation goes on and its result is what it gets.
    return waiter->wait().value();
}

void TovikBridgeOperationReceiptAuthority::OperationSessionCreationReservation::resolve(const CreationResult& result) {
    std::vector<std::shared_ptr<platform::OneShot<CreationResult>>> waiters;
    {
        const std::lock_guard guard(lock_);
        if (result_) return;
        result_ = result;
        waiters.swap(waiters_);
    }
    for (const auto& waiter : waiters) waiter->deliver(result);
}

// MARK: - Creating a session

TovikBridgeOperationSessionAttestation TovikBridgeOperationReceiptAuthority::createSession(
    const platform::UUID& clientInstanceID, const TovikBridgePeer& peer,
    const TovikBridgeNegotiatedSessionCapabilities& negotiatedCapabilities, const std::optional<platform::UUID>& replacing) {
    scheduleRetiredSessionArchiveCleanup();
    const platform::ScopeExit scheduleOnExit([this]() noexcept { scheduleRetiredSessionArchiveCleanupAfterward(); });
    const OperationSessionPeerBinding binding(peer);
    retireDeadClientSessions(binding);
    OperationSessionCreationAction action;
    {
        const std::lock_guard guard(lock_);
        action = prepareSessionCreationLocked(clientInstanceID, binding, negotiatedCapabilities, replacing);
    }
    return resolveSessionCreation(std::move(action), clientInstanceID, binding, negotiatedCapabilities, replacing);
}

TovikBridgeOperationSessionAttestation TovikBridgeOperationReceiptAuthority::resolveSessionCreation(
    OperationSessionCreationAction action, const platform::UUID& clientInstanceID,
    const OperationSessionPeerBinding& peerBinding, const TovikBridgeNegotiatedSessionCapabilities& negotiatedCapabilities,
    const std::optional<platform::UUID>& replacing) {
    for (;;) {
        switch (action.kind) {
        case OperationSessionCreationAction::Kind::immediate:
            return *action.attestation;
        case OperationSessionCreationAction::Kind::wait:
            return action.reservation->waitForResult();
        case OperationSessionCreationAction::Kind::failure:
            throw *action.error;
        case OperationSessionCreationAction::Kind::persist: {
            CreationResult committed;
            try {
                const CreationResult persisted = persistOutsideDomain(action.reservation);
                const std::lock_guard guard(lock_);
                committed = commitSessionCreationLocked(action.reservation, persisted);
            } catch (...) {
                abandonCreation(action.reservation);
                throw;
            }
            action.reservation->resolve(committed);
            return committed.value();
        }
        case OperationSessionCreationAction::Kind::archiveMaintenanceRequired:
            if (!performRequiredArchiveMaintenance()) throw Error::operationSessionRegistryExhausted();
            retireDeadClientSessions(peerBinding);
            {
                const std::lock_guard guard(lock_);
                action = prepareSessionCreationLocked(clientInstanceID, peerBinding, negotiatedCapabilities, replacing);
            }
            break;
        }
    }
}

TovikBridgeOperationReceiptAuthority::CreationResult
TovikBridgeOperationReceiptAuthority::persistOutsideDomain(const Reservation& reservation) {
    // The caller leaves its domain for the signing and the blocking writes, as at any suspension
    // point, and does them itself instead of waking a thread to do them and wake it again.
    const platform::DomainSuspension outsideDomain;
    try {
        return CreationResult{persistSessionAttestation(reservation), std::nullopt};
    } catch (...) {
        return CreationResult{std::nullopt, receiptError(std::current_exception())};
    }
}

TovikBridgeOperationSessionAttestation
TovikBridgeOperationReceiptAuthority::persistSessionAttestation(const Reservation& reservation) const {
    auto attestation = TovikBridgeOperationSessionAttestation::assembled(reservation->unsignedAttestation,
                                                                         signCanonical(reservation->unsignedAttestation));
    const std::string directory = sessionDirectory(reservation->sessionID);
    TovikBridgePrivateReceiptArchive::prepareDirectory(directory);
    sessionAttestationWriter_(TovikBridgeOperationReceiptCoding::canonicalData(attestation),
                              platform::fs::join(directory, "attestation.json"));
    return attestation;
}

// MARK: - Preparing a creation

TovikBridgeOperationReceiptAuthority::OperationSessionCreationAction
TovikBridgeOperationReceiptAuthority::prepareSessionCreationLocked(
    const platform::UUID& clientInstanceID, const OperationSessionPeerBinding& peerBinding,
    const TovikBridgeNegotiatedSessionCapabilities& negotiatedCapabilities, const std::optional<platform::UUID>& replacing) {
    OperationSessionCreationKey key{clientInstanceID,
                                    replacing,
                                    negotiatedCapabilities,
                                    peerBinding.client.processIdentifier,
                                    peerBinding.client.processStartIdentity,
                                    peerBinding.client.codeSignatureHash,
                                    peerBinding.auditTokenProcessIdentifierVersion,
                                    peerBinding.userIdentifier,
                                    peerBinding.liveIdentity.auditToken,
                                    peerBinding.bundleIdentifier,
                                    peerBinding.teamIdentifier};
    if (Reservation pending = reservationLocked(key))
        return OperationSessionCreationAction{OperationSessionCreationAction::Kind::wait, std::nullopt, pending,
                                              std::nullopt};

    std::optional<platform::UUID> replacement;
    if (replacing) {
        const OperationSessionState* predecessor = sessionLocked(*replacing);
        if (!predecessor || predecessor->attestation.clientInstanceID != clientInstanceID ||
            !(predecessor->peerBinding == peerBinding))
            throw Error::operationSessionMismatch();
        if (predecessor->successorSessionID) {
            const OperationSessionState* successor = sessionLocked(*predecessor->successorSessionID);
            if (successor && successor->negotiatedCapabilities == negotiatedCapabilities)
                return OperationSessionCreationAction{OperationSessionCreationAction::Kind::immediate,
                                                      successor->attestation, nullptr, std::nullopt};
            throw Error::operationSessionMismatch();
        }
        if (!predecessor->acceptingClaims) replacement = capacityReplacementSessionIDLocked(peerBinding, replacing);
    } else {
        for (const auto& [id, state] : sessions_) {
            if (!state->acceptingClaims || state->attestation.clientInstanceID != clientInstanceID ||
                !(state->negotiatedCapabilities == negotiatedCapabilities) || !(state->peerBinding == peerBinding))
                continue;
            if (state->claimedCount == 0)
                return OperationSessionCreationAction{OperationSessionCreationAction::Kind::immediate,
                                                      state->attestation, nullptr, std::nullopt};
            throw Error::operationSessionMismatch();
        }
        replacement = capacityReplacementSessionIDLocked(peerBinding, std::nullopt);
    }

    const auto backlogFull = [this] {
        const std::lock_guard maintenanceGuard(archiveMaintenance_->lock());
        return archiveMaintenance_->reservedSourceCountLocked() >= archiveMaintenance_->capacityBacklogLimit();
    };
    const OperationSessionCreationAction maintenanceRequired{
        OperationSessionCreationAction::Kind::archiveMaintenanceRequired, std::nullopt, nullptr, std::nullopt};
    if (backlogFull()) return maintenanceRequired;
    pruneRetiredSessionsLocked(true, replacing);
    const auto registryCount = static_cast<std::int64_t>(sessions_.size() + sessionCreations_.size());
    if (backlogFull()) return maintenanceRequired;
    if (registryCount >= maximumSessionCount_) {
        const std::lock_guard maintenanceGuard(archiveMaintenance_->lock());
        if (archiveMaintenance_->jobsContainUncommittedRetiredSessionLocked()) return maintenanceRequired;
        throw Error::operationSessionRegistryExhausted();
    }

    platform::UUID sessionID = platform::UUID::random();
    const auto taken = [this](const platform::UUID& id) {
        return sessions_.contains(id) ||
               std::ranges::any_of(sessionCreations_, [&](const Reservation& r) { return r->sessionID == id; });
    };
    while (taken(sessionID)) sessionID = platform::UUID::random();

    OperationSessionState* replaced = nullptr;
    if (replacement) {
        replaced = sessionLocked(*replacement);
        if (!replaced || replaced->capacityReplacementSessionID) throw Error::operationSessionRegistryExhausted();
    }

    TovikBridgeOperationSessionAttestation::UnsignedPayload payload;
    payload.schemaVersion = 1;
    payload.sessionID = sessionID;
    payload.listenerInstanceID = attestation_.listenerInstanceID;
    payload.listenerPublicKeySHA256 = listenerPublicKeySHA256_;
    payload.clientInstanceID = clientInstanceID;
    payload.client = peerBinding.client;
    payload.maximumRequestCount = maximumClaimCount_;
    payload.remainingClaimCount = maximumClaimCount_;
    payload.predecessorSessionID = replacing;
    payload.createdAtUnixMilliseconds = currentUnixMilliseconds();
    ++sessionOrdinal_;
    auto reservation = std::make_shared<OperationSessionCreationReservation>(
        std::move(key), sessionID, std::move(payload), peerBinding, sessionOrdinal_, replacement);
    // The session to replace is marked only once nothing can throw before the creation is
    // registered: a mark left by a creation that never was would keep it from every later
    // replacement, and the peer from any new session, for the life of the host.
    sessionCreations_.reserve(sessionCreations_.size() + 1);
    if (replaced) replaced->capacityReplacementSessionID = sessionID;
    sessionCreations_.push_back(reservation);
    return OperationSessionCreationAction{OperationSessionCreationAction::Kind::persist, std::nullopt,
                                          std::move(reservation), std::nullopt};
}

TovikBridgeOperationReceiptAuthority::OperationSessionCreationAction
TovikBridgeOperationReceiptAuthority::prepareRolloverCreationLocked(const OperationSessionState& session) {
    if (session.successorSessionID) {
        if (const OperationSessionState* successor = sessionLocked(*session.successorSessionID))
            return OperationSessionCreationAction{OperationSessionCreationAction::Kind::immediate,
                                                  successor->attestation, nullptr, std::nullopt};
        return OperationSessionCreationAction{OperationSessionCreationAction::Kind::failure, std::nullopt, nullptr,
                                              Error::operationSessionMismatch()};
    }
    try {
        return prepareSessionCreationLocked(session.attestation.clientInstanceID, session.peerBinding,
                                            session.negotiatedCapabilities, session.attestation.sessionID);
    } catch (...) {
        return OperationSessionCreationAction{OperationSessionCreationAction::Kind::failure, std::nullopt, nullptr,
                                              receiptError(std::current_exception())};
    }
}

// MARK: - Capacity

TovikBridgeOperationReceiptAuthority::ActiveSessionCapacityCounts
TovikBridgeOperationReceiptAuthority::additionalActiveSessionCapacityCountsLocked(
    const OperationSessionPeerBinding& peerBinding) const {
    ActiveSessionCapacityCounts counts;
    for (const auto& [id, state] : sessions_) {
        if (!state->acceptingClaims) continue;
        ++counts.global;
        if (state->peerBinding == peerBinding) ++counts.peer;
    }
    for (const auto& reservation : sessionCreations_) {
        // A creation that will retire an active session when it commits takes that session's slot.
        if (reservation->key.predecessorSessionID) {
            const OperationSessionState* predecessor = sessionLocked(*reservation->key.predecessorSessionID);
            if (predecessor && predecessor->acceptingClaims) continue;
        }
        if (reservation->capacityReplacementSessionID) {
            const OperationSessionState* replaced = sessionLocked(*reservation->capacityReplacementSessionID);
            if (replaced && replaced->acceptingClaims && replaced->capacityReplacementSessionID == reservation->sessionID)
                continue;
        }
        ++counts.global;
        if (reservation->peerBinding == peerBinding) ++counts.peer;
    }
    return counts;
}

std::optional<platform::UUID> TovikBridgeOperationReceiptAuthority::capacityReplacementSessionIDLocked(
    const OperationSessionPeerBinding& peerBinding, const std::optional<platform::UUID>& excluding) const {
    const ActiveSessionCapacityCounts counts = additionalActiveSessionCapacityCountsLocked(peerBinding);
    if (counts.peer < maximumActiveSessionCountPerPeer_) {
        if (counts.global < maximumActiveSessionCount_) return std::nullopt;
        throw Error::operationSessionRegistryExhausted();
    }
    if (counts.peer == maximumActiveSessionCountPerPeer_ && counts.global <= maximumActiveSessionCount_) {
        if (auto oldest = oldestQuiescentPeerSessionIDLocked(peerBinding, excluding)) return oldest;
    }
    throw Error::operationSessionRegistryExhausted();
}

std::optional<platform::UUID> TovikBridgeOperationReceiptAuthority::oldestQuiescentPeerSessionIDLocked(
    const OperationSessionPeerBinding& peerBinding, const std::optional<platform::UUID>& excluding) const {
    std::optional<platform::UUID> oldest;
    std::uint64_t oldestOrdinal = 0;
    for (const auto& [id, state] : sessions_) {
        const bool qualifies = state->acceptingClaims && state->peerBinding == peerBinding &&
                               !state->archiveCleanupReservationID && !state->capacityReplacementSessionID &&
                               id != excluding && !state->successorSessionID && isUnusedLocked(id, *state);
        if (qualifies && (!oldest || state->ordinal < oldestOrdinal)) {
            oldest = id;
            oldestOrdinal = state->ordinal;
        }
    }
    return oldest;
}

// MARK: - Commit

void TovikBridgeOperationReceiptAuthority::releaseCapacityReplacementLocked(const Reservation& reservation) {
    if (!reservation->capacityReplacementSessionID) return;
    OperationSessionState* replaced = sessionLocked(*reservation->capacityReplacementSessionID);
    if (replaced && replaced->capacityReplacementSessionID == reservation->sessionID)
        replaced->capacityReplacementSessionID.reset();
}

void TovikBridgeOperationReceiptAuthority::abandonCreation(const Reservation& reservation) noexcept {
    const std::exception_ptr failure = std::current_exception();
    {
        const std::lock_guard guard(lock_);
        // Neither needs memory: the registry and the session it meant to replace are as before.
        std::erase(sessionCreations_, reservation);
        releaseCapacityReplacementLocked(reservation);
        try {
            queueArchiveCleanupLocked(sessionDirectory(reservation->sessionID));
        } catch (...) {
            // No memory to queue it: a directory left behind holds no session.
        }
    }
    try {
        reservation->resolve(CreationResult{std::nullopt, receiptError(failure)});
    } catch (...) {
        // No memory for the result: it is tried once more with one that needs none of its own.
        try {
            reservation->resolve(CreationResult{std::nullopt, Error::operationSessionRegistryExhausted()});
        } catch (...) {
        }
    }
}

void TovikBridgeOperationReceiptAuthority::discardLocked(const Reservation& reservation) {
    std::erase(sessionCreations_, reservation);
    releaseCapacityReplacementLocked(reservation);
    queueArchiveCleanupLocked(sessionDirectory(reservation->sessionID));
}

TovikBridgeOperationReceiptAuthority::CreationResult TovikBridgeOperationReceiptAuthority::commitSessionCreationLocked(
    const Reservation& reservation, const CreationResult& persistenceResult) {
    const auto failed = [](Error error) { return CreationResult{std::nullopt, std::move(error)}; };
    if (persistenceResult.error) {
        discardLocked(reservation);
        return persistenceResult;
    }
    if (reservationLocked(reservation->key) != reservation) {
        releaseCapacityReplacementLocked(reservation);
        queueArchiveCleanupLocked(sessionDirectory(reservation->sessionID));
        return failed(Error::operationSessionMismatch());
    }
    OperationSessionState* replaced = nullptr;
    if (reservation->capacityReplacementSessionID) {
        const platform::UUID& replacedID = *reservation->capacityReplacementSessionID;
        replaced = sessionLocked(replacedID);
        const bool stillReplaceable =
            replaced && replaced->capacityReplacementSessionID == reservation->sessionID && replaced->acceptingClaims &&
            replaced->peerBinding == reservation->peerBinding && !replaced->archiveCleanupReservationID &&
            !replaced->successorSessionID && isUnusedLocked(replacedID, *replaced);
        if (!stillReplaceable) {
            discardLocked(reservation);
            return failed(Error::operationSessionRegistryExhausted());
        }
    }
    if (reservation->key.predecessorSessionID) {
        OperationSessionState* predecessor = sessionLocked(*reservation->key.predecessorSessionID);
        if (!predecessor || predecessor->attestation.clientInstanceID != reservation->key.clientInstanceID ||
            !(predecessor->peerBinding == reservation->peerBinding) || predecessor->successorSessionID) {
            discardLocked(reservation);
            return failed(Error::operationSessionMismatch());
        }
        predecessor->acceptingClaims = false;
        predecessor->successorSessionID = reservation->sessionID;
    }
    if (replaced) {
        replaced->acceptingClaims = false;
        replaced->capacityReplacementSessionID.reset();
    }
    const TovikBridgeOperationSessionAttestation& attestation = *persistenceResult.attestation;
    auto state = std::make_unique<OperationSessionState>(OperationSessionState{
        attestation, reservation->peerBinding, reservation->key.negotiatedCapabilities, reservation->ordinal, true,
        std::nullopt, 0, 0, 0, std::nullopt, std::nullopt,
        std::vector<std::uint64_t>(static_cast<std::size_t>((attestation.maximumRequestCount + 63) / 64), 0)});
    sessions_.emplace(reservation->sessionID, std::move(state));
    std::erase(sessionCreations_, reservation);
    pruneRetiredSessionsLocked(false, std::nullopt);
    return persistenceResult;
}

} // namespace tovik::bridge
