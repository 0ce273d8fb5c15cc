#pragma once

#include <optional>

#include "TovikBridge/BridgeWireModel/TovikBridgeClientIdentity.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHostKind.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeProtocolVersion.hpp"

namespace tovik::bridge {

// What a caller asked a handshake for, kept so that a later negotiation can ask the same.
struct TovikBridgeClientHandshakeInputs {
    TovikBridgeClientIdentity client;
    std::optional<TovikBridgeHostKind> requestedHost;
    TovikBridgeProtocolVersion protocolVersion;
    bool allowsProtocolFallback = false;
};

} // namespace tovik::bridge
