#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/UUID.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeListenerAttestation.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationProcessIdentity.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationSessionAttestation.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationSessionSequence.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeLivePeerIdentity.hpp"

namespace tovik::bridge {

// One sequence number of the operation session, taken for one request.
struct TovikBridgeClientOperationSessionReservation {
    std::uint64_t epoch = 0;
    TovikBridgeListenerAttestation listenerAttestation;
    TovikBridgeLivePeerIdentity listenerLiveIdentity;
    std::optional<std::string> hostBuild;
    TovikBridgeOperationSessionAttestation sessionAttestation;
    TovikBridgeOperationSessionSequence sequence;
    platform::UUID requestID;
    TovikBridgeOperationProcessIdentity clientIdentity;
};

} // namespace tovik::bridge
