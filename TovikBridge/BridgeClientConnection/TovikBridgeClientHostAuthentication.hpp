#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeLivePeerIdentity.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgePeerAuditIdentity.hpp"

namespace tovik::bridge {

// How the client names the process at the other end of a connected socket. Both functions
// run on the transport's thread and may be called from any thread.
struct TovikBridgeClientHostAuthentication {
    using LiveIdentity = std::function<TovikBridgeLivePeerIdentity(std::int32_t fd)>;
    using SigningIdentity =
        std::function<std::optional<TovikBridgeHost::PeerSigningIdentity>(const TovikBridgePeerAuditIdentity&)>;

    // The kernel's view of the peer: token, start identity, live hash, start identity again.
    // Throws the token's PosixError, or EPROTO when the process ended or was replaced meanwhile.
    LiveIdentity liveIdentity;
    // The peer's signature, bound to its live hash; nothing when that cannot be established.
    SigningIdentity signingIdentity;

    static const TovikBridgeClientHostAuthentication& live();
};

} // namespace tovik::bridge
