/*
 * Answers an exact-window drag request on the main actor: it checks the facade's capability, then
 * the request, then the peer, and only after that tells the activity observer and runs the drag,
 * whose result goes out as a plain ok carrying its outcome.
 */
#include <memory>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowDragServiceProtocol.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

namespace tovik::bridge {

TovikBridgeHandledResponse
TovikBridgeServer::handleExactWindowDrag(const automation::ExactWindowDragRequest& request,
                                         const std::optional<TovikBridgePeer>& peer) {
    return platform::MainActor::run([&] {
        const auto service =
            std::dynamic_pointer_cast<automation::ExactWindowDragServiceProtocol>(services_->automation());
        // A facade can implement the protocol and still report no drag support, so a failed cast
        // and a false answer end in the same refusal.
        if (!service || !service->supportsExactWindowDrag())
            throw heldPointerRefusal(DesktopActionOutcome::RefusalReason::runtimeIncompatible,
                                     "Exact-window drag is unavailable on this Bridge host.",
                                     "Update the host to protocol 1.39 with exactWindowDrag support.");
        request.validate();
        // The drag's hold belongs to the live generation of the client that asked for it.
        const automation::ApplicationProcessIdentity owner = heldPointerPeerGeneration(peer);
        // The observer is told of the process that owns the window, not of the client, and only
        // once the checks above have passed.
        if (automationActivityObserver_)
            automationActivityObserver_(request.target.identity().ownerProcessIdentifier);
        return handledActionResponse(TovikBridgeResponse::ok(), mappingHeldPointerErrors([&] {
                                         return service->dragExactWindow(request, owner);
                                     }),
                                     TargetDisposition::requestPinned());
    });
}

} // namespace tovik::bridge
