#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

#include <string>

#include "Platform/Core/Enum.hpp"
#include "TovikFoundation/SharedVocabulary/ApplicationLifecycleRefusalError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::bridge {

namespace {

using Request = TovikBridgeRequest;

TovikBridgeHandledResponse read(TovikBridgeResponse response) {
    return TovikBridgeHandledResponse{std::move(response), std::nullopt, std::nullopt, std::nullopt};
}

} // namespace

TovikBridgeHandledResponse TovikBridgeServer::handleApplicationRequest(const TovikBridgeRequest& request) {
    // A bare identifier carries no foreground consent, so the request never reaches the service.
    if (request.is<Request::UnhideApplication>())
        throw ApplicationLifecycleRefusalError::legacyBridgeUnhide();
    if (request.is<Request::LaunchApplication>() || request.is<Request::LaunchApplicationWithOptions>() ||
        request.is<Request::RelaunchApplicationWithOptions>() || request.is<Request::ActivateApplication>() ||
        request.is<Request::QuitApplication>() || request.is<Request::HideApplication>() ||
        request.is<Request::HideOtherApplications>() || request.is<Request::ShowAllApplications>())
        throw TovikError::notImplemented(std::string(platform::rawValue(request.operation())));

    if (request.is<Request::ListApplications>())
        return read(TovikBridgeResponse::applications(services_->applications()->listApplications().data.applications));
    if (request.is<Request::ListApplicationMutationInventory>())
        return read(
            TovikBridgeResponse::applicationMutationInventory(services_->applications()->mutationApplicationInventory()));
    if (const auto* find = request.payload<Request::FindApplication>())
        return read(TovikBridgeResponse::application(services_->applications()->findApplication(find->identifier)));
    if (request.is<Request::GetFrontmostApplication>())
        return read(TovikBridgeResponse::application(services_->applications()->getFrontmostApplication()));
    if (const auto* running = request.payload<Request::IsApplicationRunning>())
        return read(TovikBridgeResponse::bool_(services_->applications()->isApplicationRunning(running->identifier)));
    throw invalidRequest(request);
}

} // namespace tovik::bridge
