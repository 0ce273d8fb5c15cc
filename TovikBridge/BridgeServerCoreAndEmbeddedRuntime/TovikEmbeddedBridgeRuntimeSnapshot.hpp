#pragma once

#include <set>
#include <string>

#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeRuntimeState.hpp"

namespace tovik::bridge {

// What an embedded runtime reports: its state, the configured path (also with no host) and the
// running host's capabilities (empty with no host).
struct TovikEmbeddedBridgeRuntimeSnapshot {
    TovikEmbeddedBridgeRuntimeState state = TovikEmbeddedBridgeRuntimeState::stopped;
    std::string socketPath;
    std::set<std::string> hostCapabilities;

    friend bool operator==(const TovikEmbeddedBridgeRuntimeSnapshot&, const TovikEmbeddedBridgeRuntimeSnapshot&) = default;
};

} // namespace tovik::bridge
