#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "Platform/Core/Bytes.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptAuthority.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeConnectionLiveness.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestTracker.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeServing.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeTrackedRequest.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgePeer.hpp"

// Running one admitted request of a connection: the handler runs in a task of its own while the
// connection's task, waiting for the outcome, probes the peer every 10 ms (the watch has no
// thread of its own). The first of three outcomes wins and the others are cancelled: the
// handler's response, the peer gone, or the connection's task cancelled. Only the
// response is answered; the handler of a request that lost keeps its tracker entry until it has
// returned, so a stopping host counts it as pending.

namespace tovik::bridge::TovikBridgeConnectedRequest {

// The request's own work, run on the request task, which sees the caller's task-local values:
// it answers the encoded response.
using Handler = std::function<platform::Bytes()>;

// What the race needs besides the handler. `releasePin` gives the request's session
// authorisation back (it is called exactly once) and may be empty.
struct RaceContext {
    std::shared_ptr<TovikBridgeConnectionLiveness> connection;
    std::shared_ptr<TovikBridgeRequestTracker> requestTracker;
    std::function<void()> releasePin;
};

inline constexpr std::chrono::milliseconds kPeerProbeInterval{10};

// Runs `handler` for `trackedRequest` (as `begin()` returned it) and answers its bytes, or
// nothing when the peer went away or the calling task was cancelled first. Never throws, and
// ends the request on every path: whatever fails before the task that runs it has started (no
// memory, no thread) finishes it here, its pin given back first; from then on that task does.
std::optional<platform::Bytes> runRaced(Handler handler, std::shared_ptr<TovikBridgeTrackedRequest> trackedRequest,
                                        const RaceContext& context,
                                        std::chrono::nanoseconds probeInterval = kPeerProbeInterval);

// What one admitted request runs with. Whoever runs it releases the pin exactly once.
struct Context {
    std::shared_ptr<TovikBridgeServing> server;
    TovikBridgePeer peer;
    std::shared_ptr<TovikBridgeConnectionLiveness> connection;
    std::shared_ptr<TovikBridgeRequestTracker> requestTracker;
    std::shared_ptr<TovikBridgeOperationReceiptAuthority> operationReceiptAuthority;
    std::shared_ptr<TovikBridgeOperationReceiptAuthority::SessionAuthorizationPin> operationSessionAuthorizationPin;
};

// Runs the server's handler for `request` on the main domain, with the listener's receipt
// authority and a probe of this connection bound for the handler, raced against the peer going
// away (see runRaced). Never throws, and ends the request on every path, as runRaced does.
std::optional<platform::Bytes> handle(const TovikBridgeRequest& request,
                                      std::shared_ptr<TovikBridgeTrackedRequest> trackedRequest,
                                      const Context& context);

} // namespace tovik::bridge::TovikBridgeConnectedRequest
