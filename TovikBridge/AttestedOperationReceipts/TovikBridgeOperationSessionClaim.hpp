#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeNegotiatedSessionCapabilities.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationSessionAttestation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationSessionSequence.hpp"

namespace tovik::bridge {

// The host's token for exactly one request of one session, shared by the task that runs the
// request and the receipt authority. Only its state changes, and only under its own lock, so a
// request is signed at most once and released exactly once.
class TovikBridgeOperationSessionClaim {
public:
#define TOVIK_SESSION_CLAIM_STATE_CASES(X) X(pending, "pending") X(signed_, "signed") X(complete, "complete")
    PLATFORM_NESTED_ENUM(State, TOVIK_SESSION_CLAIM_STATE_CASES)
#undef TOVIK_SESSION_CLAIM_STATE_CASES

    // A new claim starts `pending`.
    static std::shared_ptr<TovikBridgeOperationSessionClaim>
    make(platform::UUID requestID, platform::UUID sessionID, TovikBridgeOperationSessionSequence sessionSequence,
         TovikBridgeOperationSessionAttestation sessionAttestation,
         TovikBridgeNegotiatedSessionCapabilities negotiatedCapabilities, std::int64_t remainingClaimCount);

    TovikBridgeOperationSessionClaim(const TovikBridgeOperationSessionClaim&) = delete;
    TovikBridgeOperationSessionClaim& operator=(const TovikBridgeOperationSessionClaim&) = delete;

    const platform::UUID& requestID() const { return requestID_; }
    const platform::UUID& sessionID() const { return sessionID_; }
    TovikBridgeOperationSessionSequence sessionSequence() const { return sessionSequence_; }
    const TovikBridgeOperationSessionAttestation& sessionAttestation() const { return sessionAttestation_; }
    const TovikBridgeNegotiatedSessionCapabilities& negotiatedCapabilities() const { return negotiatedCapabilities_; }
    std::int64_t remainingClaimCount() const { return remainingClaimCount_; }

    State state() const;

    // Moves `pending` to `signed`; any later attempt throws replayedRequest and changes nothing,
    // so of concurrent attempts exactly one proceeds to sign.
    void beginSigning();
    // Moves any state to `complete`; true only for the call that changed it, so the session's
    // in-flight count is given back once however often the claim is completed.
    bool complete();

private:
    TovikBridgeOperationSessionClaim(platform::UUID requestID, platform::UUID sessionID,
                                     TovikBridgeOperationSessionSequence sessionSequence,
                                     TovikBridgeOperationSessionAttestation sessionAttestation,
                                     TovikBridgeNegotiatedSessionCapabilities negotiatedCapabilities,
                                     std::int64_t remainingClaimCount);

    const platform::UUID requestID_;
    const platform::UUID sessionID_;
    const TovikBridgeOperationSessionSequence sessionSequence_;
    const TovikBridgeOperationSessionAttestation sessionAttestation_;
    const TovikBridgeNegotiatedSessionCapabilities negotiatedCapabilities_;
    const std::int64_t remainingClaimCount_;
    mutable std::mutex lock_;
    State state_ = State::pending;
};

} // namespace tovik::bridge
