#pragma once

#include <optional>
#include <variant>

#include "Platform/Core/PayloadEnum.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeConnectedHostIdentity.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptBundle.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationSessionRefusal.hpp"

namespace tovik::bridge {

// A reply that passed verification: the response to hand on, or a signed refusal that asks the
// client to move to a successor session.
class TovikBridgeVerifiedResponse {
public:
    struct Terminal {
        TovikBridgeResponse response;
        // Absent for a receiptless exchange.
        std::optional<TovikBridgeOperationReceiptBundle> bundle;
        std::optional<TovikBridgeConnectedHostIdentity> connectedHost;
    };
    struct Rollover {
        TovikBridgeOperationSessionRefusal refusal;
    };

    static TovikBridgeVerifiedResponse terminal(TovikBridgeResponse response,
                                                std::optional<TovikBridgeOperationReceiptBundle> bundle,
                                                std::optional<TovikBridgeConnectedHostIdentity> connectedHost) {
        return TovikBridgeVerifiedResponse(Terminal{std::move(response), std::move(bundle), std::move(connectedHost)});
    }
    static TovikBridgeVerifiedResponse rollover(TovikBridgeOperationSessionRefusal refusal) {
        return TovikBridgeVerifiedResponse(Rollover{std::move(refusal)});
    }

    PLATFORM_PAYLOAD_ACCESSORS_WITHOUT_EQUALITY(TovikBridgeVerifiedResponse, Terminal, Rollover)
};

} // namespace tovik::bridge
