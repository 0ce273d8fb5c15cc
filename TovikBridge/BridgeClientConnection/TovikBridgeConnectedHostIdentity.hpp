#pragma once

#include <optional>

#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeLivePeerIdentity.hpp"

namespace tovik::bridge {

// The host process a client reached on its socket: its live identity from the kernel and,
// when its signing information could be read and reconciled with the live hash, its signing
// identity.
struct TovikBridgeConnectedHostIdentity {
    TovikBridgeLivePeerIdentity liveIdentity;
    std::optional<TovikBridgeHost::PeerSigningIdentity> signingIdentity;

    friend bool operator==(const TovikBridgeConnectedHostIdentity&, const TovikBridgeConnectedHostIdentity&) = default;
};

} // namespace tovik::bridge
