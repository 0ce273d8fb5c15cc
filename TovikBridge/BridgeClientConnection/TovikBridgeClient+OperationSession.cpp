/*
 * Keeps the client's operation session: it hands out numbered reservations, takes in receipts,
 * swaps in a successor and marks a session unusable. State is read and changed inside actor_.run,
 * and some of these methods call each other there, so nested runs must work. Calls that report on
 * a session name it by ID and epoch, and are ignored once another session or epoch is installed. A
 * spent or invalidated session is not dropped but makes the next reservation throw, which tells
 * the caller whether to renew or to shake hands again.
 */
#include <limits>

#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientOperationSessionError.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {

using SessionError = TovikBridgeClientOperationSessionError;

// Steps from 5 to 6, but from the largest value to 1, so an advance never yields 0.
std::uint64_t TovikBridgeClient::advancedCounter(std::uint64_t value) {
    return value == std::numeric_limits<std::uint64_t>::max() ? 1 : value + 1;
}

// With a maximum of two or more, the last claim is held back: starting from 10 claims, nine can be
// reserved and the session counts as exhausted with one left. With a maximum of 1, that single
// claim may be used.
bool TovikBridgeClient::isExhausted(const TovikBridgeClientOperationSession& session) {
    const std::int64_t maximum = session.attestation.maximumRequestCount;
    const std::int64_t remaining = session.remainingClaimCount;
    if (maximum < 2 ? remaining < 1 : remaining <= 1)
        return true;
    // The sign test must come first, since a negative maximum cast to unsigned would become huge
    // and let any sequence through.
    return maximum <= 0 || session.nextSequence.value() >= static_cast<std::uint64_t>(maximum);
}

bool TovikBridgeClient::matchesInstalledSession(const platform::UUID& sessionID, std::uint64_t epoch) const {
    return operationSession_ && operationSession_->epoch == epoch &&
           operationSession_->attestation.sessionID == sessionID;
}

// The receipt and its bundle are dropped together so that the two getters never describe different
// operations. The last export failure is left alone.
void TovikBridgeClient::clearLatestReceipt() {
    latestVerifiedOperationReceipt_.reset();
    latestVerifiedOperationReceiptBundle_.reset();
}

std::optional<TovikBridgeOperationReceipt> TovikBridgeClient::lastOperationReceipt() const {
    return actor_.run([this] { return latestVerifiedOperationReceipt_; });
}

std::optional<TovikBridgeOperationReceiptBundle> TovikBridgeClient::lastOperationReceiptBundle() const {
    return actor_.run([this] { return latestVerifiedOperationReceiptBundle_; });
}

std::optional<TovikBridgeOperationReceiptExportFailure>
TovikBridgeClient::lastOperationReceiptExportFailure() const {
    return actor_.run([this] { return latestOperationReceiptExportFailure_; });
}

// Without an attestation there is no session to renew, so the answer is false. With one, a missing
// session counts as needing renewal just like an invalidated or exhausted one.
bool TovikBridgeClient::operationSessionRequiresRenewal() const {
    return actor_.run([this] {
        if (!operationAttestation_)
            return false;
        if (operationSessionInvalidated_ || !operationSession_)
            return true;
        return isExhausted(*operationSession_);
    });
}

// Claims the next sequence number of the session. An empty result means the handshake succeeded
// without an attestation, so the request goes without a reservation; every other obstacle is
// thrown.
std::optional<TovikBridgeClientOperationSessionReservation> TovikBridgeClient::reserveOperationSession() {
    return actor_.run([this]() -> std::optional<TovikBridgeClientOperationSessionReservation> {
        // A renewal draws a token too; only a cold handshake holds one with no renewal running.
        const bool coldHandshakeInFlight = activeHandshakeToken_.has_value() && !operationSessionRenewal_;
        bool requiresRenewal = false;
        if (operationAttestation_) {
            if (operationSessionInvalidated_) {
                // An invalidated session waits for a cold handshake already under way, because
                // asking for a renewal at the same time would compete with it.
                if (coldHandshakeInFlight)
                    throw SessionError::negotiationInProgress();
            } else {
                requiresRenewal = operationSessionRequiresRenewal();
            }
        }
        // A cold handshake does not stop reservations while an earlier handshake holds and the
        // current session still has claims to give.
        if (coldHandshakeInFlight && (!hasSuccessfulHandshake_ || requiresRenewal))
            throw SessionError::negotiationInProgress();
        if (!operationAttestation_) {
            if (hasSuccessfulHandshake_)
                return std::nullopt;
            throw SessionError::handshakeRequired();
        }
        if (!operationSession_)
            throw SessionError::unavailable();
        auto& session = *operationSession_;
        // The error carries the ID and epoch so that the caller can name exactly this session when
        // renewing it.
        if (operationSessionInvalidated_ || isExhausted(session))
            throw SessionError::renewalRequired(session.attestation.sessionID, session.epoch);

        const TovikBridgeOperationSessionSequence sequence = session.nextSequence;
        // The number is used up at once, whether or not the request is ever sent, so two
        // reservations never share one. The first reservation of a session gets 0 and leaves 1 as
        // the next.
        session.nextSequence = TovikBridgeOperationSessionSequence(sequence.value() + 1);
        session.remainingClaimCount -= 1;
        // The caller gets the session as it stands now, and the epoch lets later calls tell
        // whether it has been replaced since.
        return TovikBridgeClientOperationSessionReservation{
            session.epoch,
            session.listenerAttestation,
            session.listenerLiveIdentity,
            session.hostBuild,
            session.attestation,
            sequence,
            TovikBridgeOperationReceiptCoding::deterministicRequestID(session.attestation.sessionID,
                                                                      sequence),
            session.attestation.client};
    });
}

std::uint64_t
TovikBridgeClient::installOperationSession(const TovikBridgeOperationSessionAttestation& successor,
                                           const TovikBridgeListenerAttestation& listenerAttestation,
                                           const platform::UUID& replacingSessionID,
                                           std::uint64_t expectedEpoch) {
    return actor_.run([&] {
        // Installing the same successor twice returns its epoch and leaves its counters alone;
        // resetting them would hand out sequence numbers again from 0.
        if (operationSession_ && operationSession_->attestation.sessionID == successor.sessionID) {
            cancelOperationSessionRenewal(replacingSessionID);
            return operationSession_->epoch;
        }
        // The ID and epoch match runs first, which also proves that a session exists before it is
        // dereferenced. The listener must be unchanged too, because the listener fields of the
        // session are kept as they are below.
        const bool replacesExpected = matchesInstalledSession(replacingSessionID, expectedEpoch) &&
                                      operationSession_->listenerAttestation == listenerAttestation &&
                                      operationAttestation_ == listenerAttestation;
        if (!replacesExpected)
            throw SessionError::superseded();
        // Throws before anything is altered, so a rejected successor leaves the old session and
        // its renewal in place.
        validateOperationSession(successor, listenerAttestation, replacingSessionID);
        // The rollover's successor makes a renewal of the same session pointless.
        cancelOperationSessionRenewal(replacingSessionID);

        operationSessionEpoch_ = advancedCounter(operationSessionEpoch_);
        auto& session = *operationSession_;
        session.epoch = operationSessionEpoch_;
        session.attestation = successor;
        session.nextSequence = TovikBridgeOperationSessionSequence(0);
        session.remainingClaimCount = successor.remainingClaimCount;
        operationSessionInvalidated_ = false;
        // The stored receipt belongs to the session just replaced.
        clearLatestReceipt();
        return session.epoch;
    });
}

void TovikBridgeClient::recordOperationSessionReceipt(const platform::UUID& sessionID, std::uint64_t epoch,
                                                      std::int64_t remainingClaimCount) {
    actor_.run([&] {
        if (operationSessionInvalidated_ || !matchesInstalledSession(sessionID, epoch))
            return;
        auto& session = *operationSession_;
        // A count outside 0 to the maximum is ignored rather than clamped.
        if (remainingClaimCount < 0 || remainingClaimCount > session.attestation.maximumRequestCount)
            return;
        // The count only goes down, since receipts may arrive after further reservations. With 7
        // left locally, a receipt saying 9 changes nothing and one saying 5 lowers it to 5.
        session.remainingClaimCount = std::min(session.remainingClaimCount, remainingClaimCount);
    });
}

void TovikBridgeClient::recordOperationReceiptBundle(
    const TovikBridgeOperationReceiptBundle& bundle,
    const TovikBridgeClientOperationSessionReservation& reservation) {
    actor_.run([&] {
        const auto& sessionID = reservation.sessionAttestation.sessionID;
        if (operationSessionInvalidated_ || !matchesInstalledSession(sessionID, reservation.epoch))
            return;
        // The reservation must also have been made under the listener attestation in force now, or
        // its receipt is not kept as the latest.
        if (operationAttestation_ != reservation.listenerAttestation)
            return;
        recordOperationSessionReceipt(sessionID, reservation.epoch,
                                      bundle.receipt.payload.remainingClaimCount());
        latestVerifiedOperationReceipt_ = bundle.receipt;
        latestVerifiedOperationReceiptBundle_ = bundle;
    });
}

// Sets the flag but keeps the session, so the next reservation can still report its ID and epoch
// as needing renewal.
void TovikBridgeClient::invalidateOperationSession(const platform::UUID& sessionID, std::uint64_t epoch) {
    actor_.run([&] {
        if (!matchesInstalledSession(sessionID, epoch))
            return;
        operationSessionInvalidated_ = true;
        clearLatestReceipt();
    });
}

// Goes further than invalidateOperationSession: with the attestation and the handshake mark gone,
// the next reservation asks for a full handshake instead of a renewal.
void TovikBridgeClient::requireColdHandshakeRetainingOperationSession(const platform::UUID& sessionID,
                                                                      std::uint64_t epoch) {
    actor_.run([&] {
        if (!matchesInstalledSession(sessionID, epoch))
            return;
        // The session record stays: the next cold handshake names it as the one it replaces.
        operationAttestation_.reset();
        operationSessionInvalidated_ = true;
        hasSuccessfulHandshake_ = false;
        inputCapabilities_ = TovikBridgeClientInputCapabilities{};
        clearLatestReceipt();
    });
}

void TovikBridgeClient::invalidateReceiptlessAuthenticatedHost(
    const std::optional<TovikBridgeReceiptlessHostReservation>& reservation) {
    actor_.run([&] {
        // Applies only to a host used without an attestation; once one is installed, the session
        // methods above take over.
        if (!reservation || operationAttestation_)
            return;
        // Both epoch and host must match, so a late failure from an earlier authentication cannot
        // throw out the present one.
        if (reservation->epoch != receiptlessAuthenticationEpoch_ ||
            receiptlessAuthenticatedHost_ != reservation->host)
            return;
        receiptlessAuthenticatedHost_.reset();
        hasSuccessfulHandshake_ = false;
        inputCapabilities_ = TovikBridgeClientInputCapabilities{};
        clearLatestReceipt();
    });
}

void TovikBridgeClient::validateOperationSession(
    const TovikBridgeOperationSessionAttestation& attestation,
    const TovikBridgeListenerAttestation& listenerAttestation,
    const std::optional<platform::UUID>& replacingSessionID) const {
    attestation.validateSignature(listenerAttestation);
    if (attestation.clientInstanceID != operationClientInstanceID_)
        throw TovikBridgeOperationReceiptError::operationSessionMismatch();
    if (attestation.client != operationClientProcessIdentity())
        throw TovikBridgeOperationReceiptError::operationSessionMismatch();
    // When no session is being replaced the argument is empty, and the attestation must then name
    // no predecessor either.
    if (attestation.predecessorSessionID != replacingSessionID)
        throw TovikBridgeOperationReceiptError::operationSessionMismatch();
}

// True for a peer identity mismatch or for an envelope whose code refuses the session. Any other
// error gives false, including other receipt errors.
bool TovikBridgeClient::operationSessionFailureRequiresColdHandshake(const std::exception_ptr& error) {
    if (const auto* receipt = platform::errorAs<TovikBridgeOperationReceiptError>(error))
        return receipt->is<TovikBridgeOperationReceiptError::PeerIdentityMismatch>();
    const auto* envelope = platform::errorAs<TovikBridgeErrorEnvelope>(error);
    return envelope && refusesOperationSession(envelope->errorCode());
}

bool TovikBridgeClient::refusesOperationSession(TovikBridgeErrorCode code) {
    return code == TovikBridgeErrorCode::invalidRequest || code == TovikBridgeErrorCode::unauthorizedClient ||
           code == TovikBridgeErrorCode::decodingFailed;
}

} // namespace tovik::bridge
