#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

namespace tovik::bridge {

using Request = TovikBridgeRequest;

TovikBridgeHandledResponse TovikBridgeServer::handleWindowRequest(const TovikBridgeRequest& request) {
    if (request.is<Request::FocusWindow>() || request.is<Request::CloseWindow>() ||
        request.is<Request::BackgroundCloseWindow>() || request.is<Request::MoveWindow>() ||
        request.is<Request::ResizeWindow>() || request.is<Request::SetWindowBounds>() ||
        request.is<Request::MinimizeWindow>() || request.is<Request::RestoreWindow>() ||
        request.is<Request::MaximizeWindow>())
        throw operationHandlerUnavailable(request.operation());

    // The reads list by the selector alone; a receipt the client sent along is not consulted.
    if (const auto* list = request.payload<Request::ListWindows>())
        return readResponse(TovikBridgeResponse::windows(services_->windows()->listWindows(list->target)));
    if (const auto* inventory = request.payload<Request::ListWindowMutationInventory>())
        return readResponse(TovikBridgeResponse::windowMutationInventory(
            services_->windows()->mutationInventory(inventory->target)));
    if (request.is<Request::GetFocusedWindow>())
        return readResponse(TovikBridgeResponse::window(services_->windows()->getFocusedWindow()));
    throw invalidRequest(request);
}

} // namespace tovik::bridge
