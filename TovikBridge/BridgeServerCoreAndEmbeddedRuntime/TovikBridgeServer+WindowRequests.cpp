#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

#include <string>

#include "Platform/Core/Enum.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::bridge {

namespace {

using Request = TovikBridgeRequest;

TovikBridgeHandledResponse read(TovikBridgeResponse response) {
    return TovikBridgeHandledResponse{std::move(response), std::nullopt, std::nullopt, std::nullopt};
}

} // namespace

TovikBridgeHandledResponse TovikBridgeServer::handleWindowRequest(const TovikBridgeRequest& request) {
    if (request.is<Request::FocusWindow>() || request.is<Request::CloseWindow>() ||
        request.is<Request::BackgroundCloseWindow>() || request.is<Request::MoveWindow>() ||
        request.is<Request::ResizeWindow>() || request.is<Request::SetWindowBounds>() ||
        request.is<Request::MinimizeWindow>() || request.is<Request::RestoreWindow>() ||
        request.is<Request::MaximizeWindow>())
        throw TovikError::notImplemented(std::string(platform::rawValue(request.operation())));

    // The reads list by the selector alone; a receipt the client sent along is not consulted.
    if (const auto* list = request.payload<Request::ListWindows>())
        return read(TovikBridgeResponse::windows(services_->windows()->listWindows(list->target)));
    if (const auto* inventory = request.payload<Request::ListWindowMutationInventory>())
        return read(TovikBridgeResponse::windowMutationInventory(services_->windows()->mutationInventory(inventory->target)));
    if (request.is<Request::GetFocusedWindow>())
        return read(TovikBridgeResponse::window(services_->windows()->getFocusedWindow()));
    throw invalidRequest(request);
}

} // namespace tovik::bridge
