#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/UUID.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeBrowserHandoffCallerTrust.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeBrowserSessionCaller.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeLivePeerIdentity.hpp"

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

    // The caller that may own browser handoff grants and scoped sessions: only the release-signed
    // command-line program under the host's own user whose live identity agrees with every
    // recorded field. Any other peer gets the unauthorized-client envelope, whichever field
    // failed. `trust` defaults to the build's release teams and this process's user.
    TovikBridgeBrowserSessionCaller browserSessionCaller(const platform::UUID& clientInstanceID) const;
    TovikBridgeBrowserSessionCaller
    browserSessionCaller(const platform::UUID& clientInstanceID,
                         const TovikBridgeBrowserHandoffCallerTrust& trust) const;
    // Whether `browserSessionCaller` would succeed; never throws.
    bool isApprovedBrowserHandoffCaller() const;
    bool isApprovedBrowserHandoffCaller(const TovikBridgeBrowserHandoffCallerTrust& trust) const;

    friend bool operator==(const TovikBridgePeer&, const TovikBridgePeer&) = default;
};

} // namespace tovik::bridge
