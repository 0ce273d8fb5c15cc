#pragma once

#include "Platform/Core/UUID.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgePeer.hpp"

namespace tovik::bridge {

// The attested operation a browser handoff is served under: its request id, the client instance
// of its operation session and the authenticated peer. Bound for the request's task while the
// host serves an attested request; the handoff issuer and the session caller are built from it.
struct TovikBridgeBrowserHandoffOperationContext {
    platform::UUID requestID;
    platform::UUID clientInstanceID;
    TovikBridgePeer peer;

    friend bool operator==(const TovikBridgeBrowserHandoffOperationContext&,
                           const TovikBridgeBrowserHandoffOperationContext&) = default;
};

} // namespace tovik::bridge
