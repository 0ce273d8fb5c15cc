#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "Platform/Desktop/Value.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeLivePeerIdentity.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgePeer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgePeerAuditIdentity.hpp"

namespace tovik::bridge {

// The bridge host listener. Who is at the other end of a connection is learnt from the
// kernel and the code identity, never from what the peer writes.
class TovikBridgeHost {
public:
    // A process's signing identity as its code-signing information states it.
    struct PeerSigningIdentity {
        std::optional<std::string> bundleIdentifier;
        std::optional<std::string> teamIdentifier;
        std::optional<std::string> codeSignatureHash;
        std::optional<std::string> sourceCommit;

        friend bool operator==(const PeerSigningIdentity&, const PeerSigningIdentity&) = default;
    };

    // The cold check of a peer: its token still names the generation that was inspected, its
    // signature (when it has one) describes the code that runs, and it is allowed by Team ID,
    // or (with no Team IDs allowed) by being of this process's user. Nothing when refused.
    static std::optional<TovikBridgePeer> peerInfoIfAllowed(const TovikBridgeLivePeerIdentity& liveIdentity,
                                                            const std::set<std::string>& allowedTeamIDs);

    static TovikBridgePeer peer(const TovikBridgeLivePeerIdentity& liveIdentity,
                                const std::optional<PeerSigningIdentity>& signingIdentity,
                                std::optional<std::string> teamIdentifier);

    // Missing or mistyped entries give absent fields.
    static PeerSigningIdentity signingIdentity(const platform::Value& information);

private:
    // Where the cold check learns a peer's signing identity; only test support supplies another.
    friend struct TovikBridgeHostTesting;
    using SigningIdentitySource = std::function<std::optional<PeerSigningIdentity>(const TovikBridgePeerAuditIdentity&)>;

    static std::optional<TovikBridgePeer> peerInfoIfAllowed(const TovikBridgeLivePeerIdentity& liveIdentity,
                                                            const std::set<std::string>& allowedTeamIDs,
                                                            const SigningIdentitySource& signingIdentitySource);
    static std::optional<PeerSigningIdentity> liveSigningIdentity(const TovikBridgePeerAuditIdentity& audit);
};

} // namespace tovik::bridge
