#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

#include "TovikFoundation/SharedVocabulary/ApplicationLifecycleRefusalError.hpp"

namespace tovik::bridge {

TovikBridgeHandledResponse TovikBridgeServer::readResponse(TovikBridgeResponse response) {
    return TovikBridgeHandledResponse{std::move(response), std::nullopt, std::nullopt, std::nullopt};
}

TovikBridgeHandledResponse TovikBridgeServer::handleApplicationRequest(const TovikBridgeRequest& request) {
    // A bare identifier carries no foreground consent, so the request never reaches the service.
    if (request.is<TovikBridgeRequest::UnhideApplication>())
        throw ApplicationLifecycleRefusalError::legacyBridgeUnhide();
    if (request.is<TovikBridgeRequest::LaunchApplication>() ||
        request.is<TovikBridgeRequest::LaunchApplicationWithOptions>() ||
        request.is<TovikBridgeRequest::RelaunchApplicationWithOptions>() ||
        request.is<TovikBridgeRequest::ActivateApplication>() ||
        request.is<TovikBridgeRequest::QuitApplication>() ||
        request.is<TovikBridgeRequest::HideApplication>() ||
        request.is<TovikBridgeRequest::HideOtherApplications>() ||
        request.is<TovikBridgeRequest::ShowAllApplications>())
        throw operationHandlerUnavailable(request.operation());

    if (request.is<TovikBridgeRequest::ListApplications>())
        return readResponse(TovikBridgeResponse::applications(
            services_->applications()->listApplications().data.applications));
    if (request.is<TovikBridgeRequest::ListApplicationMutationInventory>())
        return readResponse(TovikBridgeResponse::applicationMutationInventory(
            services_->applications()->mutationApplicationInventory()));
    if (const auto* find = request.payload<TovikBridgeRequest::FindApplication>())
        return readResponse(
            TovikBridgeResponse::application(services_->applications()->findApplication(find->identifier)));
    if (request.is<TovikBridgeRequest::GetFrontmostApplication>())
        return readResponse(
            TovikBridgeResponse::application(services_->applications()->getFrontmostApplication()));
    if (const auto* running = request.payload<TovikBridgeRequest::IsApplicationRunning>())
        return readResponse(
            TovikBridgeResponse::bool_(services_->applications()->isApplicationRunning(running->identifier)));
    throw invalidRequest(request);
}

} // namespace tovik::bridge
