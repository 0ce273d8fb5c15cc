#pragma once

#include <cstdint>
#include <string>

#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationProcessIdentity.hpp"

namespace tovik::bridge {

// The authenticated identity of a command-line caller that may own browser handoff grants and
// scoped sessions. Built only from an authenticated peer.
struct TovikBridgeBrowserSessionCaller {
    platform::UUID operationClientInstanceID;
    TovikBridgeOperationProcessIdentity process;
    std::int32_t processIdentifierVersion = 0;
    std::uint32_t effectiveUserIdentifier = 0;
    std::string bundleIdentifier;
    std::string teamIdentifier;

    friend bool operator==(const TovikBridgeBrowserSessionCaller&, const TovikBridgeBrowserSessionCaller&) = default;
};

} // namespace tovik::bridge
