#include <memory>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowDragServiceProtocol.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerLifecycleError.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

namespace tovik::bridge {

namespace {

DesktopActionFailure exactWindowDragRefusal(DesktopActionOutcome::RefusalReason reason, std::string message,
                                            std::string hint) {
    return DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local, reason,
                                                    std::move(message), std::move(hint), std::nullopt,
                                                    std::nullopt);
}

} // namespace

TovikBridgeHandledResponse
TovikBridgeServer::handleExactWindowDrag(const automation::ExactWindowDragRequest& request,
                                         const std::optional<TovikBridgePeer>& peer) {
    return platform::MainActor::run([&] {
        const auto service =
            std::dynamic_pointer_cast<automation::ExactWindowDragServiceProtocol>(services_->automation());
        if (!service || !service->supportsExactWindowDrag())
            throw exactWindowDragRefusal(DesktopActionOutcome::RefusalReason::runtimeIncompatible,
                                         "Exact-window drag is unavailable on this Bridge host.",
                                         "Update the host to protocol 1.39 with exactWindowDrag support.");
        request.validate();
        // The drag's hold belongs to the live generation of the client that asked for it.
        const bool livePeer =
            peer && peer->processIdentifier >= 1 && peer->processStartIdentity &&
            processStartIdentityProvider_(peer->processIdentifier) == peer->processStartIdentity;
        if (!livePeer)
            throw exactWindowDragRefusal(
                DesktopActionOutcome::RefusalReason::invalidRequest,
                "Held pointer ownership requires an authenticated live client process "
                "generation.",
                "Reconnect and negotiate a fresh protocol-1.30 Bridge session.");
        if (automationActivityObserver_)
            automationActivityObserver_(request.target.identity().ownerProcessIdentifier);
        const automation::ApplicationProcessIdentity owner{peer->processIdentifier,
                                                           *peer->processStartIdentity};
        try {
            return handledActionResponse(TovikBridgeResponse::ok(), service->dragExactWindow(request, owner),
                                         TargetDisposition::requestPinned());
        } catch (const automation::ExactWindowHeldPointerLifecycleError& error) {
            throw exactWindowDragRefusal(
                DesktopActionOutcome::RefusalReason::invalidRequest, error.localizedDescription(),
                "Use the exact owner and hold receipt returned by this Bridge host.");
        }
    });
}

} // namespace tovik::bridge
