/*
 * Gathers one handshake's response, the features it switched on and the identities behind it into
 * a single value, which can be installed as a whole or dropped.
 */
#pragma once

#include <optional>

#include "TovikBridge/BridgeClientConnection/TovikBridgeClientInputCapabilities.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeConnectedHostIdentity.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHandshakeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeListenerAttestation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationSessionAttestation.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeAuthenticatedHostIdentity.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeLivePeerIdentity.hpp"

namespace tovik::bridge {

// A negotiated and authenticated handshake that is not installed yet.
struct TovikBridgeClientHandshakeCandidate {
    TovikBridgeHandshakeResponse response;
    // The switches start out false, so a feature stays off unless the code that fills the
    // candidate turns it on.
    bool actionProjectionEnabled = false;
    bool exactDialogInputExecutionEnabled = false;
    bool exactDialogForceDismissExecutionEnabled = false;
    bool dialogInputFocusPolicyEnabled = false;
    bool applicationMutationInventoryTransportEnabled = false;
    bool windowMutationInventoryTransportEnabled = false;
    TovikBridgeClientInputCapabilities inputCapabilities{};
    std::optional<TovikBridgeListenerAttestation> listenerAttestation{};
    std::optional<TovikBridgeLivePeerIdentity> listenerLiveIdentity{};
    // Empty when the host granted no operation session, as after a 1.28 handshake.
    std::optional<TovikBridgeOperationSessionAttestation> sessionAttestation{};
    std::optional<TovikBridgeAuthenticatedHostIdentity> authenticatedHostIdentity{};
    // For a host without operation receipts, this holds the live and signing identity that the
    // handshake reached.
    std::optional<TovikBridgeConnectedHostIdentity> receiptlessAuthenticatedHost{};
};

} // namespace tovik::bridge
