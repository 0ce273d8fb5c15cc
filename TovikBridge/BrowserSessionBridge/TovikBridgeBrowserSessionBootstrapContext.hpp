#pragma once

#include <optional>

#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserConnectionReceipt.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeBrowserSessionCaller.hpp"

namespace tovik::bridge {

// What the host application's provider receives when a scoped session is created.
struct TovikBridgeBrowserSessionBootstrapContext {
    platform::UUID sessionID;
    platform::UUID claimID;
    TovikBridgeBrowserSessionCaller caller;
    std::optional<TovikBridgeBrowserConnectionReceipt> connectionReceipt;
    std::optional<platform::UUID> handoffAuthorizationID;
};

} // namespace tovik::bridge
