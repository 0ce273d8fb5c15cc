/*
 * Turns a Dock request into a call on the Dock service and wraps the result as a handled response.
 * Reads give the same reply in both forms, while each mutation splits on a flag in the request
 * context. Without the flag the plain method runs and the reply is a bare ok with no mutation
 * record. With it the service must offer the result-bearing interface, and its outcome is checked
 * before a mutation record with a target is built.
 */
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

#include "Platform/Core/Precondition.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {

namespace {

using DockTargetDisposition = TovikBridgeHandledResponse::Mutation::TargetDisposition;

// Decided per request, at the moment the form matters.
bool dockRequestIsAttested() {
    // The flag comes from the surrounding context and not from a parameter, so the handler must be
    // called inside the scope that set it.
    return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get();
}

// An item action is recorded against the Dock process the service proved it acted on, with the
// leaves it selected.
TovikBridgeHandledResponse dockItemActionResponse(const automation::UIAutomationActionResult<>& result,
                                                  const std::string& label) {
    // The outcome is checked first because the target check takes it as input. Both checks run
    // after the service call has returned, so a failure here does not mean that the Dock was left
    // alone.
    const DesktopActionOutcome outcome =
        TovikBridgeServer::requireCanonicalMutationOutcome(result.outcome, label);
    automation::DesktopTargetIdentity target =
        TovikBridgeServer::requireActionTarget(result.targetIdentity, outcome, label);
    return TovikBridgeHandledResponse{TovikBridgeResponse::ok(),
                                      TovikBridgeHandledResponse::Mutation{
                                          outcome, DockTargetDisposition::handlerResolved(std::move(target))},
                                      result.selectedLeafEvidence, std::nullopt};
}

// The auto-hide switch changes a preference of the whole session, not one process.
TovikBridgeHandledResponse dockVisibilityResponse(const DesktopActionResult<>& result,
                                                  const std::string& label) {
    return TovikBridgeHandledResponse{
        TovikBridgeResponse::ok(),
        TovikBridgeHandledResponse::Mutation{
            TovikBridgeServer::requireCanonicalMutationOutcome(result.outcome, label),
            DockTargetDisposition::global()},
        std::nullopt, std::nullopt};
}

} // namespace

// Casts across to the result-bearing interface; the returned pointer shares ownership with the one
// passed in. A service without that interface yields an empty pointer, and the refusal is thrown
// before the caller can reach a Dock method through the result.
std::shared_ptr<automation::DockServiceActionResultProviding>
TovikBridgeServer::requireDockActionResults(const std::shared_ptr<automation::DockServiceProtocol>& dock) {
    auto viewed = std::dynamic_pointer_cast<automation::DockServiceActionResultProviding>(dock);
    if (!viewed)
        throw DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::runtimeIncompatible,
            "The Dock service cannot return an exact Dock process target.",
            "Update the runtime host before retrying this Dock mutation.", std::nullopt, std::nullopt);
    return viewed;
}

TovikBridgeHandledResponse TovikBridgeServer::handleDockRequest(const TovikBridgeRequest& request) {
    // Holding the shared pointer keeps the service alive until the request is answered.
    const std::shared_ptr<automation::DockServiceProtocol> dock = services_->dock();
    PLATFORM_PRECONDITION(dock != nullptr, "The service graph has no Dock service");

    // Reads: the service's answer, passed through in both forms.
    if (const auto* list = request.payload<TovikBridgeRequest::ListDockItems>())
        return readResponse(TovikBridgeResponse::dockItems(dock->listDockItems(list->includeAll)));
    if (const auto* find = request.payload<TovikBridgeRequest::FindDockItem>())
        return readResponse(TovikBridgeResponse::dockItem(dock->findDockItem(find->name)));
    if (request.is<TovikBridgeRequest::IsDockHidden>())
        return readResponse(TovikBridgeResponse::bool_(dock->isDockAutoHidden()));

    if (const auto* launch = request.payload<TovikBridgeRequest::LaunchDockItem>()) {
        // The legacy form answers through readResponse although the Dock changes, because that
        // form reports no mutation.
        if (!dockRequestIsAttested()) {
            dock->launchFromDock(launch->appName);
            return readResponse(TovikBridgeResponse::ok());
        }
        return dockItemActionResponse(
            requireDockActionResults(dock)->launchFromDockActionResult(launch->appName), "launch Dock item");
    }
    if (const auto* click = request.payload<TovikBridgeRequest::RightClickDockItem>()) {
        if (!dockRequestIsAttested()) {
            dock->rightClickDockItem(click->appName, click->menuItem);
            return readResponse(TovikBridgeResponse::ok());
        }
        // The label names the action in failure texts, as in "The right-click Dock item service
        // completed without an exact target identity."
        return dockItemActionResponse(
            requireDockActionResults(dock)->rightClickDockItemActionResult(click->appName, click->menuItem),
            "right-click Dock item");
    }
    if (request.is<TovikBridgeRequest::HideDock>()) {
        if (!dockRequestIsAttested()) {
            dock->hideDock();
            return readResponse(TovikBridgeResponse::ok());
        }
        return dockVisibilityResponse(requireDockActionResults(dock)->hideDockActionResult(), "hide Dock");
    }
    if (request.is<TovikBridgeRequest::ShowDock>()) {
        if (!dockRequestIsAttested()) {
            dock->showDock();
            return readResponse(TovikBridgeResponse::ok());
        }
        return dockVisibilityResponse(requireDockActionResults(dock)->showDockActionResult(), "show Dock");
    }
    // A request of another family matches no branch and ends here as an error, not as an empty
    // reply.
    throw invalidRequest(request);
}

} // namespace tovik::bridge
