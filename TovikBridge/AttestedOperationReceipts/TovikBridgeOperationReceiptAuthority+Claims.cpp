/*
 * Hands out single-use sequence numbers within a client's session, signs and archives the receipt
 * for each claimed operation, and gives the claim back at the end. An accepted claim raises the
 * session's in-flight count and complete() lowers it, after which retired sessions may be pruned.
 * When the session can take no more claims, claim() instead returns a signed refusal that names a
 * successor session if one could be obtained. Registry state is read and changed under lock_,
 * while obtaining a successor, signing and writing to disk happen outside it.
 */
#include <exception>

#include "Platform/Core/Concurrency/Actor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptAuthority.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgePrivateReceiptArchive.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeAttestedOperationRequest.hpp"

namespace tovik::bridge {

namespace {

using Error = TovikBridgeOperationReceiptError;

} // namespace

// MARK: - Claim

TovikBridgeOperationSessionClaimResult TovikBridgeOperationReceiptAuthority::claim(
    const TovikBridgeAttestedOperationRequest& request, const TovikBridgePeer& peer,
    const ProcessStartIdentityProvider& currentProcessStartIdentity) {
    // Cleanup is scheduled on entry and again on every way out, including the throws below, since
    // the call itself may leave new work for the archive.
    scheduleRetiredSessionArchiveCleanup();
    const platform::ScopeExit scheduleOnExit([this]() noexcept { scheduleRetiredSessionArchiveCleanupAfterward(); });

    request.validateEnvelope();
    const OperationSessionPeerBinding binding(peer);
    if (request.expectedListenerInstanceID != attestation_.listenerInstanceID)
        throw Error::listenerInstanceMismatch();
    // A process identifier can be reused once its process ends, so the start identity is looked up
    // afresh and must match as well. The lookup is skipped when the client already differs from
    // the peer.
    if (!(request.client == binding.client) ||
        currentProcessStartIdentity(peer.processIdentifier) != request.client.processStartIdentity)
        throw Error::clientIdentityMismatch();

    std::optional<TovikBridgeOperationSessionAttestation> successor;
    {
        OperationSessionCreationAction creation;
        // Copied under the lock: the session may leave the registry while its successor is made.
        std::optional<RolloverSource> source;
        {
            const std::lock_guard guard(lock_);
            OperationSessionState* state = sessionLocked(request.sessionID);
            // An unknown session, another client instance and another peer all give the same
            // error, so the answer does not tell the caller which check failed.
            if (!state || state->attestation.clientInstanceID != request.clientInstanceID ||
                !(state->attestation.client == request.client) || !(state->peerBinding == binding))
                throw Error::operationSessionMismatch();
            const std::uint64_t sequence = request.sessionSequence.value();
            const auto maximum = static_cast<std::uint64_t>(state->attestation.maximumRequestCount);
            // Sequences count from zero: with a maximum of 3, the numbers 0, 1 and 2 can be
            // claimed and 3 goes on to the rollover below.
            if (sequence < maximum) {
                // Tested before acceptingClaims, so a repeated number is reported as a replay even
                // when the session has stopped accepting, and is not answered with a successor.
                if (state->isClaimed(sequence)) throw Error::replayedRequest();
                if (state->acceptingClaims) {
                    // Made whole before the sequence is taken and the session counted in flight: a
                    // claim that finds no memory leaves both as they were, where a count raised for
                    // a claim nobody holds would keep the session from ever being idle.
                    auto accepted = TovikBridgeOperationSessionClaimResult::accepted(TovikBridgeOperationSessionClaim::make(
                        request.requestID, request.sessionID, request.sessionSequence, state->attestation,
                        state->negotiatedCapabilities, state->attestation.maximumRequestCount - state->claimedCount - 1));
                    // The remaining count was worked out before this mark, hence its extra minus
                    // one for the present claim: a maximum of 3 with 1 already claimed leaves 1.
                    state->markClaimed(sequence);
                    // Balanced by the decrement in complete().
                    ++state->inFlightCount;
                    return accepted;
                }
            }
            source.emplace(RolloverSource{state->attestation, state->peerBinding, state->negotiatedCapabilities});
            // Decided under the same lock as the checks above, so the creation fits the state just
            // examined. Nothing is claimed on this path.
            creation = prepareRolloverCreationLocked(*state);
        }
        // Called after lock_ is released, because obtaining a successor may wait for archive
        // maintenance and takes lock_ again itself.
        successor = obtainSuccessor(std::move(creation), *source);
    }

    TovikBridgeOperationSessionRefusal::Payload payload;
    payload.schemaVersion = 1;
    payload.listenerInstanceID = attestation_.listenerInstanceID;
    payload.listenerPublicKeySHA256 = listenerPublicKeySHA256_;
    payload.sessionID = request.sessionID;
    payload.sessionSequence = request.sessionSequence;
    payload.requestID = request.requestID;
    payload.clientInstanceID = request.clientInstanceID;
    payload.client = request.client;
    payload.operation = request.request.operation();
    // Covers only the inner request, whereas the next digest covers the whole attested request
    // including its session, sequence and client fields.
    payload.requestSHA256 = TovikBridgeOperationReceiptCoding::sha256(
        TovikBridgeOperationReceiptCoding::canonicalData(request.request));
    payload.attestedRequestSHA256 =
        TovikBridgeOperationReceiptCoding::sha256(TovikBridgeOperationReceiptCoding::canonicalData(request));
    payload.successorSessionAttestation = successor;
    // A missing successor changes the disposition but is still a normal, signed answer and not an
    // exception.
    payload.disposition = successor ? TovikBridgeOperationSessionRefusal::Disposition::sessionRolloverRequired
                                    : TovikBridgeOperationSessionRefusal::Disposition::sessionRolloverUnavailable;
    // True to the path taken: the sequence was not marked and no claim was handed out, so the
    // request has not been acted on here.
    payload.mutationDispatched = false;
    payload.retrySafe = true;
    payload.refusedAtUnixMilliseconds = currentUnixMilliseconds();
    // Signed once every field is set and before the payload is moved into the refusal; a field
    // changed after this would no longer match the signature.
    auto signature = signCanonical(payload);
    return TovikBridgeOperationSessionClaimResult::rolloverRequired(
        TovikBridgeOperationSessionRefusal{std::move(payload), std::move(signature)});
}

std::optional<TovikBridgeOperationSessionAttestation>
TovikBridgeOperationReceiptAuthority::obtainSuccessor(OperationSessionCreationAction action,
                                                      const RolloverSource& predecessor) {
    // Every failure here only means that the refusal names no successor.
    for (;;) {
        try {
            switch (action.kind) {
            case OperationSessionCreationAction::Kind::immediate:
            case OperationSessionCreationAction::Kind::wait:
            case OperationSessionCreationAction::Kind::persist:
                // The action is given away here, which is fine because each outcome of this call
                // leaves the loop.
                return resolveSessionCreation(std::move(action), predecessor.attestation.clientInstanceID,
                                              predecessor.peerBinding, predecessor.negotiatedCapabilities,
                                              predecessor.attestation.sessionID);
            case OperationSessionCreationAction::Kind::failure:
                return std::nullopt;
            case OperationSessionCreationAction::Kind::archiveMaintenanceRequired:
                // Runs without lock_ held, as it can wait for a whole cleanup pass. If it cannot
                // make room there is no point in preparing again.
                if (!performRequiredArchiveMaintenance()) return std::nullopt;
                retireDeadClientSessions(predecessor.peerBinding);
                {
                    // The registry may have changed during the maintenance, so the creation is
                    // prepared anew from the current state rather than resumed. The loop then
                    // handles whatever kind comes back, which may be another request for
                    // maintenance.
                    const std::lock_guard guard(lock_);
                    action = prepareSessionCreationLocked(predecessor.attestation.clientInstanceID,
                                                          predecessor.peerBinding, predecessor.negotiatedCapabilities,
                                                          predecessor.attestation.sessionID);
                }
                break;
            }
        } catch (const Error&) {
            return std::nullopt;
        }
    }
}

// MARK: - Sign and archive

TovikBridgeOperationReceipt
TovikBridgeOperationReceiptAuthority::signAndArchive(const TovikBridgeOperationReceiptPayload& payload,
                                                     const std::shared_ptr<TovikBridgeOperationSessionClaim>& claim) {
    // All checks come before beginSigning(), so a payload that does not belong to this claim is
    // rejected without touching the claim's state.
    if (payload.listenerInstanceID() != attestation_.listenerInstanceID) throw Error::listenerInstanceMismatch();
    if (payload.requestID() != claim->requestID() || payload.sessionID() != claim->sessionID() ||
        payload.sessionSequence() != claim->sessionSequence())
        throw Error::operationSessionMismatch();
    // Compares a digest of the full attestation, so a payload made for the same session identifier
    // but different attestation contents is refused too.
    const std::string sessionDigest =
        TovikBridgeOperationReceiptCoding::sha256(TovikBridgeOperationReceiptCoding::canonicalData(claim->sessionAttestation()));
    if (payload.sessionAttestationSHA256() != sessionDigest) throw Error::operationSessionMismatch();
    if (payload.clientInstanceID() != claim->sessionAttestation().clientInstanceID ||
        !(payload.client() == claim->sessionAttestation().client))
        throw Error::operationSessionMismatch();
    if (payload.remainingClaimCount() != claim->remainingClaimCount()) throw Error::operationSessionMismatch();
    claim->beginSigning();

    // The file is named after the sequence, so sequence 7 goes to "7.json" in its session's
    // directory. A sequence is claimed at most once per session, which keeps the names distinct.
    const std::string path =
        platform::fs::join(sessionDirectory(payload.sessionID()),
                           std::to_string(payload.sessionSequence().value()) + ".json");
    // The caller leaves its domain while the receipt is signed and reaches the disk, as at any
    // suspension point, and does that work itself: a thread of its own only had to be woken for
    // it and then to wake the caller, twice the hand-off for every receipt.
    const platform::DomainSuspension outsideDomain;
    try {
        auto signature = signCanonical(payload);
        TovikBridgeOperationReceipt receipt{payload, std::move(signature)};
        TovikBridgePrivateReceiptArchive::writeAtomically(TovikBridgeOperationReceiptCoding::canonicalData(receipt),
                                                          path);
        // Reached only after the write has returned, so a caller never receives a receipt whose
        // archiving failed.
        return receipt;
    } catch (...) {
        std::rethrow_exception(platform::normalizeError(std::current_exception()));
    }
}

// MARK: - Complete

void TovikBridgeOperationReceiptAuthority::complete(const std::shared_ptr<TovikBridgeOperationSessionClaim>& claim) {
    // When the claim answers false nothing more is done, which keeps the in-flight count from
    // being lowered for it again.
    if (!claim->complete()) return;
    {
        const std::lock_guard guard(lock_);
        OperationSessionState* state = sessionLocked(claim->sessionID());
        // The session may have left the registry by now, and the count is never taken below zero.
        if (state && state->inFlightCount > 0) --state->inFlightCount;
        // Follows the decrement under the same lock, because this may have been the last claim
        // that kept a retired session from being pruned.
        pruneRetiredSessionsLocked(false, std::nullopt);
    }
    // Scheduled after the block has released lock_, so that archive work queued by the pruning
    // gets a pass.
    scheduleRetiredSessionArchiveCleanupAfterward();
}

} // namespace tovik::bridge
