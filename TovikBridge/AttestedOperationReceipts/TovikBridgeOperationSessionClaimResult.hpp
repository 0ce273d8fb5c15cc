#pragma once

#include <memory>
#include <utility>
#include <variant>

#include "Platform/Core/PayloadEnum.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationSessionClaim.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationSessionRefusal.hpp"

namespace tovik::bridge {

// The authority's answer to a claim: the claim, or a signed refusal that moves the client to a
// successor session.
class TovikBridgeOperationSessionClaimResult {
public:
    struct Accepted {
        std::shared_ptr<TovikBridgeOperationSessionClaim> claim;
        friend bool operator==(const Accepted&, const Accepted&) = default;
    };
    struct RolloverRequired {
        TovikBridgeOperationSessionRefusal refusal;
        friend bool operator==(const RolloverRequired&, const RolloverRequired&) = default;
    };

    static TovikBridgeOperationSessionClaimResult accepted(std::shared_ptr<TovikBridgeOperationSessionClaim> claim) {
        return TovikBridgeOperationSessionClaimResult(Accepted{std::move(claim)});
    }
    static TovikBridgeOperationSessionClaimResult rolloverRequired(TovikBridgeOperationSessionRefusal refusal) {
        return TovikBridgeOperationSessionClaimResult(RolloverRequired{std::move(refusal)});
    }

    PLATFORM_PAYLOAD_ACCESSORS(TovikBridgeOperationSessionClaimResult, Accepted, RolloverRequired)
};

} // namespace tovik::bridge
