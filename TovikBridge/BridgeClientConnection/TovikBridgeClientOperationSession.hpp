#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "TovikBridge/BridgeWireModel/TovikBridgeListenerAttestation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationSessionAttestation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationSessionSequence.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeAuthenticatedHostIdentity.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeLivePeerIdentity.hpp"

namespace tovik::bridge {

// The operation session the client holds, with what it has used of it.
struct TovikBridgeClientOperationSession {
    // Client-local generation of this installation; late results of older ones carry another.
    std::uint64_t epoch = 0;
    TovikBridgeListenerAttestation listenerAttestation;
    TovikBridgeLivePeerIdentity listenerLiveIdentity;
    std::optional<std::string> hostBuild;
    std::optional<TovikBridgeAuthenticatedHostIdentity> authenticatedHostIdentity;
    TovikBridgeOperationSessionAttestation attestation;
    TovikBridgeOperationSessionSequence nextSequence;
    std::int64_t remainingClaimCount = 0;
};

} // namespace tovik::bridge
