#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

#include "TovikFoundation/SharedVocabulary/ApplicationLifecycleRefusalError.hpp"

namespace tovik::bridge {

using Request = TovikBridgeRequest;

TovikBridgeHandledResponse TovikBridgeServer::readResponse(TovikBridgeResponse response) {
    return TovikBridgeHandledResponse{std::move(response), std::nullopt, std::nullopt, std::nullopt};
}

TovikBridgeHandledResponse TovikBridgeServer::handleApplicationRequest(const TovikBridgeRequest& request) {
    // A bare identifier carries no foreground consent, so the request never reaches the service.
    if (request.is<Request::UnhideApplication>())
        throw ApplicationLifecycleRefusalError::legacyBridgeUnhide();
    if (request.is<Request::LaunchApplication>() || request.is<Request::LaunchApplicationWithOptions>() ||
        request.is<Request::RelaunchApplicationWithOptions>() || request.is<Request::ActivateApplication>() ||
        request.is<Request::QuitApplication>() || request.is<Request::HideApplication>() ||
        request.is<Request::HideOtherApplications>() || request.is<Request::ShowAllApplications>())
        throw operationHandlerUnavailable(request.operation());

    if (request.is<Request::ListApplications>())
        return readResponse(TovikBridgeResponse::applications(
            services_->applications()->listApplications().data.applications));
    if (request.is<Request::ListApplicationMutationInventory>())
        return readResponse(TovikBridgeResponse::applicationMutationInventory(
            services_->applications()->mutationApplicationInventory()));
    if (const auto* find = request.payload<Request::FindApplication>())
        return readResponse(
            TovikBridgeResponse::application(services_->applications()->findApplication(find->identifier)));
    if (request.is<Request::GetFrontmostApplication>())
        return readResponse(
            TovikBridgeResponse::application(services_->applications()->getFrontmostApplication()));
    if (const auto* running = request.payload<Request::IsApplicationRunning>())
        return readResponse(
            TovikBridgeResponse::bool_(services_->applications()->isApplicationRunning(running->identifier)));
    throw invalidRequest(request);
}

} // namespace tovik::bridge
