#include <cmath>

#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentifierMatcher.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeTypedOperation.hpp"

namespace tovik::bridge {

using automation::ServiceApplicationInfo;
using automation::UIAutomationActionResult;
using Response = TovikBridgeResponse;
using Requirement = TovikBridgeOperationReceiptRequirement;

namespace {

// An application request naming the application by `identifier` alone.
TovikBridgeAppIdentifierRequest unpinned(const std::string& identifier) {
    return TovikBridgeAppIdentifierRequest(identifier, std::nullopt);
}

DesktopActionResult<> outcomeOnly(const UIAutomationActionResult<>& result) {
    return DesktopActionResult<>(result.outcome);
}

const TovikBridgeTypedOperation activation{"Unexpected activateApplication response"};

} // namespace

ServiceApplicationInfo TovikBridgeClient::findApplication(const std::string& identifier) {
    return TovikBridgeTypedOperation{"Unexpected findApplication response"}.read<Response::Application>(
        *this, TovikBridgeRequest::findApplication(unpinned(identifier)));
}

std::vector<ServiceApplicationInfo> TovikBridgeClient::listApplications() {
    return TovikBridgeTypedOperation{"Unexpected listApplications response"}.read<Response::Applications>(
        *this, TovikBridgeRequest::listApplications());
}

automation::DesktopTargetPlanning::Inventory<ServiceApplicationInfo> TovikBridgeClient::listApplicationMutationInventory() {
    if (applicationMutationInventoryTransportEnabled())
        return TovikBridgeTypedOperation{"Unexpected listApplicationMutationInventory response"}
            .read<Response::ApplicationMutationInventory>(*this, TovikBridgeRequest::listApplicationMutationInventory());
    // An older host lists without saying whether the list is whole: planning must not rely on it.
    return automation::DesktopTargetPlanning::Inventory<ServiceApplicationInfo>::partial(
        listApplications(), {"Bridge host did not report application mutation inventory completeness."});
}

ServiceApplicationInfo TovikBridgeClient::getFrontmostApplication() {
    return TovikBridgeTypedOperation{"Unexpected frontmost application response"}.read<Response::Application>(
        *this, TovikBridgeRequest::getFrontmostApplication());
}

bool TovikBridgeClient::isApplicationRunning(const std::string& identifier) {
    return TovikBridgeTypedOperation{"Unexpected isApplicationRunning response"}.read<Response::Bool>(
        *this, TovikBridgeRequest::isApplicationRunning(unpinned(identifier)));
}

ServiceApplicationInfo TovikBridgeClient::launchApplication(const std::string& identifier) {
    return TovikBridgeTypedOperation{"Unexpected launchApplication response"}.read<Response::Application>(
        *this, TovikBridgeRequest::launchApplication(unpinned(identifier)));
}

namespace {

std::optional<ServiceApplicationInfo> launchedApplication(const TovikBridgeResponse& response) {
    if (const auto* application = response.as<Response::Application>())
        return application->value;
    return std::nullopt;
}

} // namespace

DesktopActionResult<ServiceApplicationInfo>
TovikBridgeClient::launchApplicationResult(const automation::ApplicationLaunchRequest& request) {
    auto built = TovikBridgeRequest::launchApplicationWithOptions(request);
    // Only a launch that changes nothing visible may be projected, and only by a host that
    // attests what it reports.
    if (request.isSafeBackgroundNoOp() && operationAttestation())
        built = TovikBridgeRequest::projectedAction(TovikBridgeProjectedActionRequest{std::move(built)});
    // The client's own request time-out, a launch that waits for its application included: the
    // host ends every request's work, and answers, within its request time-out (the one the client
    // is configured with), so a longer wait could only outlast the host's answer, and would give
    // the caller a figure no other request has.
    TovikBridgeTypedOperation operation{"Unexpected launchApplicationWithOptions response"};
    return operation.result<ServiceApplicationInfo>(*this, built, launchedApplication).desktopActionResult();
}

ServiceApplicationInfo TovikBridgeClient::launchApplication(const automation::ApplicationLaunchRequest& request) {
    return launchApplicationResult(request).payload;
}

DesktopActionResult<ServiceApplicationInfo>
TovikBridgeClient::relaunchApplicationResult(const automation::ApplicationRelaunchRequest& request) {
    if (!std::isfinite(request.waitSeconds) || request.waitSeconds < 0)
        throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::invalidRequest,
                                       "Relaunch wait must be a finite, non-negative number of seconds");
    const bool waits = request.launchRequest.waitUntilReady || request.launchRequest.waitForWindow;
    TovikBridgeTypedOperation operation{"Unexpected relaunchApplicationWithOptions response"};
    operation.timeoutSec = TovikBridgeTypedOperation::atLeast(request.waitSeconds + (waits ? 25 : 15), requestTimeoutSec());
    return operation
        .result<ServiceApplicationInfo>(*this, TovikBridgeRequest::relaunchApplicationWithOptions(request),
                                        launchedApplication)
        .desktopActionResult();
}

ServiceApplicationInfo TovikBridgeClient::relaunchApplication(const automation::ApplicationRelaunchRequest& request) {
    return relaunchApplicationResult(request).payload;
}

ServiceApplicationInfo TovikBridgeClient::namedApplication(const std::string& identifier) {
    ServiceApplicationInfo found = findApplication(identifier);
    automation::ApplicationIdentifierMatcher::requireNamed(found, identifier);
    return found;
}

automation::ApplicationActivationRequest TovikBridgeClient::pinnedApplication(const std::string& identifier) {
    const auto found = namedApplication(identifier);
    if (!found.processStartIdentity)
        throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::operationNotSupported,
                                       "Bridge host did not return a stable process-generation identity for " + identifier);
    return automation::ApplicationActivationRequest(
        automation::pinnedApplicationIdentifier(found.processIdentifier),
        automation::ApplicationProcessIdentity{found.processIdentifier, *found.processStartIdentity});
}

UIAutomationActionResult<>
TovikBridgeClient::activateApplicationTargetedResult(const automation::ApplicationActivationRequest& request) {
    if (operationAttestation() && !request.expectedIdentity)
        return activateApplicationTargetedResult(pinnedApplication(request.identifier));
    return activation.okResult(
        *this, TovikBridgeRequest::activateApplication(
                   TovikBridgeAppIdentifierRequest(request.identifier, request.expectedIdentity)));
}

void TovikBridgeClient::activateApplication(const automation::ApplicationActivationRequest& request) {
    activateApplicationTargetedResult(request);
}

DesktopActionResult<> TovikBridgeClient::activateApplicationResult(const automation::ApplicationActivationRequest& request) {
    return outcomeOnly(activateApplicationTargetedResult(request));
}

void TovikBridgeClient::activateApplication(const std::string& identifier) {
    if (!operationAttestation()) {
        sendExpectOK(TovikBridgeRequest::activateApplication(unpinned(identifier)), std::nullopt);
        return;
    }
    activateApplicationTargetedResult(pinnedApplication(identifier));
}

namespace {

void requirePinnedQuitSupport(bool supportsPinnedQuit) {
    if (!supportsPinnedQuit)
        throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::operationNotSupported,
                                       "Bridge host lacks process-generation-pinned application quit; update the host");
}

} // namespace

DesktopActionResult<bool> TovikBridgeClient::quitApplicationResult(const automation::ApplicationQuitRequest& request,
                                                                   bool supportsPinnedQuit) {
    requirePinnedQuitSupport(supportsPinnedQuit);
    if (!request.expectedIdentity)
        throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::operationNotSupported,
                                       "Bridge application quit requires a process-generation identity; resolve the app again");
    return TovikBridgeTypedOperation{"Unexpected quitApplication response"}
        .result<bool>(*this, TovikBridgeRequest::quitApplication(TovikBridgeQuitAppRequest(request)),
                      [](const TovikBridgeResponse& response) -> std::optional<bool> {
                          if (const auto* answer = response.as<Response::Bool>())
                              return answer->value;
                          return std::nullopt;
                      })
        .desktopActionResult();
}

bool TovikBridgeClient::quitApplication(const automation::ApplicationQuitRequest& request, bool supportsPinnedQuit) {
    return quitApplicationResult(request, supportsPinnedQuit).payload;
}

bool TovikBridgeClient::quitApplication(const std::string& identifier, bool force, bool supportsPinnedQuit) {
    requirePinnedQuitSupport(supportsPinnedQuit);
    const auto pinned = pinnedApplication(identifier);
    return quitApplication(automation::ApplicationQuitRequest{pinned.identifier, force, pinned.expectedIdentity}, true);
}

UIAutomationActionResult<> TovikBridgeClient::hideApplicationTargetedResult(const automation::ApplicationHideRequest& request) {
    // A pinned hide must not travel where no session can carry its receipt.
    return TovikBridgeTypedOperation{"Unexpected hideApplication response", std::nullopt, Requirement::required}.okResult(
        *this, TovikBridgeRequest::hideApplication(TovikBridgeAppIdentifierRequest(request)));
}

UIAutomationActionResult<> TovikBridgeClient::hideApplicationTargetedResult(const std::string& identifier) {
    if (!operationAttestation())
        return TovikBridgeTypedOperation{"Unexpected hideApplication response"}.okResult(
            *this, TovikBridgeRequest::hideApplication(unpinned(identifier)));
    const auto pinned = pinnedApplication(identifier);
    return hideApplicationTargetedResult(automation::ApplicationHideRequest(pinned.identifier, *pinned.expectedIdentity));
}

void TovikBridgeClient::hideApplication(const std::string& identifier) {
    hideApplicationTargetedResult(identifier);
}

DesktopActionResult<> TovikBridgeClient::hideApplicationResult(const std::string& identifier) {
    return outcomeOnly(hideApplicationTargetedResult(identifier));
}

void TovikBridgeClient::unhideApplication(const std::string& identifier) {
    unhideApplicationResult(identifier);
}

DesktopActionResult<> TovikBridgeClient::unhideApplicationResult(const std::string& identifier) {
    return DesktopActionResult<>(
        sendExpectOKCarryingActionOutcome(TovikBridgeRequest::unhideApplication(unpinned(identifier)), std::nullopt));
}

void TovikBridgeClient::hideOtherApplications(const std::string& identifier) {
    hideOtherApplicationsResult(identifier);
}

DesktopActionResult<> TovikBridgeClient::hideOtherApplicationsResult(const std::string& identifier) {
    return DesktopActionResult<>(
        sendExpectOKCarryingActionOutcome(TovikBridgeRequest::hideOtherApplications(unpinned(identifier)), std::nullopt));
}

void TovikBridgeClient::showAllApplications() {
    showAllApplicationsResult();
}

DesktopActionResult<> TovikBridgeClient::showAllApplicationsResult() {
    return DesktopActionResult<>(sendExpectOKCarryingActionOutcome(TovikBridgeRequest::showAllApplications(), std::nullopt));
}

} // namespace tovik::bridge
