#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientHostAuthentication.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeConnectedHostIdentity.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeExpectedHost.hpp"

namespace tovik::bridge {

// One request's exchange on a connection of its own.
struct TovikBridgeBlockingRequest {
    std::string socketPath;
    platform::Bytes requestData;
    std::int64_t maxResponseBytes = 0;
    platform::Deadline deadline = platform::Deadline::never();
    std::optional<TovikBridgeExpectedHost> expectedHost;
    // Establish the host's identity even without an expectation (every handshake).
    bool authenticatesInitialListener = false;
    TovikBridgeClientHostAuthentication hostAuthentication;
};

// The complete reply and, when the host was identified, who sent it.
struct TovikBridgeBlockingResponse {
    platform::Bytes data;
    std::optional<TovikBridgeConnectedHostIdentity> connectedHost;
};

} // namespace tovik::bridge
