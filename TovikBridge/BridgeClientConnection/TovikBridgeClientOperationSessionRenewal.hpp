#pragma once

#include <cstdint>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientHandshakeCandidate.hpp"

namespace tovik::bridge {

// The one renewal the client runs at a time: a handshake naming the session it replaces.
struct TovikBridgeClientOperationSessionRenewal {
    platform::UUID replacingSessionID;
    // The replaced session's epoch when the renewal started.
    std::uint64_t predecessorEpoch = 0;
    // The handshake token the renewal drew; a newer handshake takes it away.
    std::uint64_t token = 0;
    platform::Task<TovikBridgeClientHandshakeCandidate> task;
};

} // namespace tovik::bridge
