#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "TovikBridge/BridgeClientConnection/TovikBridgeConnectedHostIdentity.hpp"

namespace tovik::bridge {

// The client's judgement of the host process it reached.
class TovikBridgeConnectedHostTrust {
public:
    TovikBridgeConnectedHostTrust() = delete;

    // Returns when the host's live hash is present, its signing identity was bound to it with
    // the same hash, and its Team ID is trusted. Throws the local host-authentication failure
    // (a TovikBridgeErrorEnvelope) naming the first check that failed otherwise.
    static void validate(const std::optional<TovikBridgeConnectedHostIdentity>& connectedHost,
                         std::string_view socketPath, const std::set<std::string>& trustedTeamIDs);
};

} // namespace tovik::bridge
