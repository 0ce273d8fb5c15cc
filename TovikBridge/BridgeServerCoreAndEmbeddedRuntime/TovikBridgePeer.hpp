#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeLivePeerIdentity.hpp"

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
};

} // namespace tovik::bridge
