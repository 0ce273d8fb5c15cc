/*
 * Bundles one claimed request slot with the session, listener and client identities in force when
 * it was claimed.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeListenerAttestation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationProcessIdentity.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationSessionAttestation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationSessionSequence.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeLivePeerIdentity.hpp"

namespace tovik::bridge {

// One sequence number of the operation session, taken for one request.
struct TovikBridgeClientOperationSessionReservation {
    // Changes with each session installed; a result that returns with an older epoch is ignored.
    std::uint64_t epoch = 0;
    TovikBridgeListenerAttestation listenerAttestation;
    TovikBridgeLivePeerIdentity listenerLiveIdentity;
    std::optional<std::string> hostBuild;
    TovikBridgeOperationSessionAttestation sessionAttestation;
    TovikBridgeOperationSessionSequence sequence;
    // Derived from the attestation's session ID and `sequence`, so it can be recomputed from those
    // two.
    platform::UUID requestID;
    TovikBridgeOperationProcessIdentity clientIdentity;
};

} // namespace tovik::bridge
