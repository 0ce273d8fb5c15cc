#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeLivePeerIdentity.hpp"
#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserSessionCaller.hpp"

namespace tovik::bridge {

// The connected client as the host listener authenticated it: the numbers of its kernel token,
// its live process and code facts, and the live identity they were read from. Built from its
// first seven fields, it has no live identity.
struct TovikBridgePeer {
    std::int32_t processIdentifier = 0;
    std::optional<std::int32_t> auditTokenProcessIdentifierVersion;
    std::optional<std::uint64_t> processStartIdentity;
    std::optional<std::string> codeSignatureHash;
    std::optional<std::uint32_t> userIdentifier;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> teamIdentifier;
    // Absent for a record made from its fields alone.
    std::optional<TovikBridgeLivePeerIdentity> liveIdentity;

    // The caller that may own browser handoff grants. Browser handoff is not carried by this host
    // yet, so no peer qualifies: always throws the unauthorized-client envelope.
    TovikBridgeBrowserSessionCaller browserSessionCaller(const platform::UUID& clientInstanceID) const;
    // Whether `browserSessionCaller` would succeed; never throws.
    bool isApprovedBrowserHandoffCaller() const;
};

} // namespace tovik::bridge
