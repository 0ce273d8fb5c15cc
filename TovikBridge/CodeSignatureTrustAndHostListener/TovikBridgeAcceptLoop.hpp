#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Platform/Core/Files/UniqueFd.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeClientContext.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeConnectionLiveness.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeListenerReadiness.hpp"

// Accepts the host's connections: on each readiness event every pending connection, at most
// the accepted-connection limiter's count alive at once (the rest are closed unanswered), each
// served on a thread of its own, then closed and unregistered.
namespace tovik::bridge::TovikBridgeAcceptLoop {

// Serves one connection and returns once it has been served; it never closes the descriptor.
using ClientHandler = std::function<void(std::int32_t fd, const std::shared_ptr<TovikBridgeConnectionLiveness>&)>;

struct PreparedConnection {
    std::int32_t fd = -1;
    std::shared_ptr<TovikBridgeConnectionLiveness> connection;
};

// Runs until the readiness events end, the task is cancelled or the listening descriptor is no
// longer usable; then cancels the readiness, which closes the listening descriptor.
void run(std::int32_t listenFD, const std::shared_ptr<TovikBridgeListenerReadiness>& readiness,
         const TovikBridgeClientContext& context, const ClientHandler& clientHandler);

// The accepted descriptor made close-on-exec and non-blocking and given its liveness probe, or
// nothing (the descriptor is then closed).
std::optional<PreparedConnection> prepareConnection(platform::fs::UniqueFd fd);

} // namespace tovik::bridge::TovikBridgeAcceptLoop
