#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationSessionClaim.hpp"

#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {

std::shared_ptr<TovikBridgeOperationSessionClaim> TovikBridgeOperationSessionClaim::make(
    platform::UUID requestID, platform::UUID sessionID, TovikBridgeOperationSessionSequence sessionSequence,
    TovikBridgeOperationSessionAttestation sessionAttestation,
    TovikBridgeNegotiatedSessionCapabilities negotiatedCapabilities, std::int64_t remainingClaimCount) {
    return std::shared_ptr<TovikBridgeOperationSessionClaim>(new TovikBridgeOperationSessionClaim(
        requestID, sessionID, sessionSequence, std::move(sessionAttestation), negotiatedCapabilities,
        remainingClaimCount));
}

TovikBridgeOperationSessionClaim::TovikBridgeOperationSessionClaim(
    platform::UUID requestID, platform::UUID sessionID, TovikBridgeOperationSessionSequence sessionSequence,
    TovikBridgeOperationSessionAttestation sessionAttestation,
    TovikBridgeNegotiatedSessionCapabilities negotiatedCapabilities, std::int64_t remainingClaimCount)
    : requestID_(requestID), sessionID_(sessionID), sessionSequence_(sessionSequence),
      sessionAttestation_(std::move(sessionAttestation)), negotiatedCapabilities_(negotiatedCapabilities),
      remainingClaimCount_(remainingClaimCount) {}

TovikBridgeOperationSessionClaim::State TovikBridgeOperationSessionClaim::state() const {
    const std::lock_guard guard(lock_);
    return state_;
}

void TovikBridgeOperationSessionClaim::beginSigning() {
    const std::lock_guard guard(lock_);
    if (state_ != State::pending) throw TovikBridgeOperationReceiptError::replayedRequest();
    state_ = State::signed_;
}

bool TovikBridgeOperationSessionClaim::complete() {
    const std::lock_guard guard(lock_);
    if (state_ == State::complete) return false;
    state_ = State::complete;
    return true;
}

} // namespace tovik::bridge
