#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

#include "Platform/Core/Precondition.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"

namespace tovik::bridge {

namespace {

using MenuRefusalReason = DesktopActionOutcome::RefusalReason;
using MenuDeliveryMode = DesktopActionOutcome::Delivery::Mode;
using MenuTargetDisposition = TovikBridgeHandledResponse::Mutation::TargetDisposition;

// Decided per request, at the moment the form matters.
bool menuRequestIsAttested() {
    return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get();
}

DesktopActionFailure outdatedMenuClient(std::string message) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, MenuRefusalReason::runtimeIncompatible, std::move(message),
        "Update the Bridge client before retrying.", std::nullopt, std::nullopt);
}

DesktopActionFailure outdatedMenuService(std::string message) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, MenuRefusalReason::runtimeIncompatible, std::move(message),
        "Update the runtime host before retrying this menu mutation.", std::nullopt, std::nullopt);
}

// A request whose own pin contradicts its generation: the initialiser's words are the cause.
DesktopActionFailure contradictoryMenuPin(std::string message, const TovikError& error) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, MenuRefusalReason::invalidRequest, std::move(message),
        FreshObservationHint::applicationsChanged(), error.localizedDescription(), std::nullopt);
}

// The generation pin of a menu-item click (`subject` names the kind of click in the refusals):
// the identity, then the mode, then the identifier against the identity.
template <typename ServiceRequest, typename WireRequest>
ServiceRequest pinnedMenuClick(const WireRequest& request, const std::string& item,
                               const std::string& subject) {
    if (!request.expectedIdentity)
        throw outdatedMenuClient("Protocol 1.29 " + subject +
                                 " mutation omitted its process-generation target.");
    if (!request.deliveryMode)
        throw outdatedMenuClient("Protocol 1.29 " + subject +
                                 " mutation omitted its explicit delivery mode.");
    try {
        return ServiceRequest(request.appIdentifier, item, *request.expectedIdentity, *request.deliveryMode);
    } catch (const TovikError& error) {
        throw contradictoryMenuPin(
            "The " + subject + " mutation target contradicts its process-generation identity.", error);
    }
}

DesktopActionFailure unprovenMenuItemClick(const DesktopActionOutcome& outcome, const std::string& message) {
    return DesktopActionFailure::indeterminate(
        DesktopActionOutcome::Route::local, outcome.delivery(),
        DesktopActionOutcome::IndeterminateEvidence::completionUnknown, outcome.dispatchState().unitCount(),
        message, "Observe the intended application before retrying and update the runtime host.",
        std::nullopt);
}

// After the canonical outcome is accepted: the provider acted on the pinned generation, in the
// requested delivery mode (which a click that changed nothing need not report).
TovikBridgeHandledResponse
pinnedMenuItemResponse(const automation::UIAutomationActionResult<>& result,
                       const automation::ApplicationProcessIdentity& expectedIdentity,
                       MenuDeliveryMode deliveryMode, const std::string& label) {
    const DesktopActionOutcome outcome =
        TovikBridgeServer::requireCanonicalMutationOutcome(result.outcome, label);
    if (!result.targetIdentity || !(result.targetIdentity->processIdentity() == expectedIdentity))
        throw unprovenMenuItemClick(
            outcome, "The " + label + " provider returned a target different from its pinned request.");
    if (outcome.state() != DesktopActionOutcome::State::confirmedNoChange &&
        (!outcome.delivery() || outcome.delivery()->mode != deliveryMode))
        throw unprovenMenuItemClick(outcome,
                                    "The " + label + " provider contradicted its requested delivery mode.");
    return TovikBridgeHandledResponse{
        TovikBridgeResponse::ok(),
        TovikBridgeHandledResponse::Mutation{outcome, MenuTargetDisposition::requestPinned()}, std::nullopt,
        std::nullopt};
}

// A click whose provider names its own exact target and the leaf it selected.
template <typename Payload>
TovikBridgeHandledResponse
resolvedMenuClickResponse(TovikBridgeResponse response,
                          const automation::UIAutomationActionResult<Payload>& result,
                          const std::string& label) {
    const DesktopActionOutcome outcome =
        TovikBridgeServer::requireCanonicalMutationOutcome(result.outcome, label);
    automation::DesktopTargetIdentity target =
        TovikBridgeServer::requireActionTarget(result.targetIdentity, outcome, label);
    return TovikBridgeHandledResponse{std::move(response),
                                      TovikBridgeHandledResponse::Mutation{
                                          outcome, MenuTargetDisposition::handlerResolved(std::move(target))},
                                      result.selectedLeafEvidence, std::nullopt};
}

const DesktopSelectedLeafEvidence&
requiredMenuBarEvidence(const std::optional<DesktopSelectedLeafEvidence>& evidence, const char* message) {
    if (!evidence)
        throw outdatedMenuClient(message);
    return *evidence;
}

} // namespace

automation::MenuItemActionRequest
TovikBridgeServer::pinnedMenuItemRequest(const TovikBridgeMenuClickRequest& request) {
    return pinnedMenuClick<automation::MenuItemActionRequest>(request, request.itemPath, "menu");
}

automation::MenuItemByNameActionRequest
TovikBridgeServer::pinnedMenuItemByNameRequest(const TovikBridgeMenuClickByNameRequest& request) {
    return pinnedMenuClick<automation::MenuItemByNameActionRequest>(request, request.itemName, "named menu");
}

std::shared_ptr<automation::MenuServiceGenerationPinnedActionResultProviding>
TovikBridgeServer::requireGenerationPinnedMenuActionResults(
    const std::shared_ptr<automation::MenuServiceProtocol>& menu) {
    auto viewed =
        std::dynamic_pointer_cast<automation::MenuServiceGenerationPinnedActionResultProviding>(menu);
    if (!viewed)
        throw outdatedMenuService("The menu service cannot honor a process-generation-pinned action target.");
    return viewed;
}

std::shared_ptr<automation::MenuServiceActionResultProviding>
TovikBridgeServer::requireMenuActionResults(const std::shared_ptr<automation::MenuServiceProtocol>& menu) {
    auto viewed = std::dynamic_pointer_cast<automation::MenuServiceActionResultProviding>(menu);
    if (!viewed)
        throw outdatedMenuService("The menu service cannot return an exact action target.");
    return viewed;
}

std::shared_ptr<automation::MenuServiceExactLeafActionResultProviding>
TovikBridgeServer::requireExactLeafMenuActionResults(
    const std::shared_ptr<automation::MenuServiceProtocol>& menu) {
    auto viewed = std::dynamic_pointer_cast<automation::MenuServiceExactLeafActionResultProviding>(menu);
    if (!viewed)
        throw outdatedMenuService("The menu service cannot preserve selected status-item evidence.");
    return viewed;
}

TovikBridgeHandledResponse TovikBridgeServer::handleMenuRequest(const TovikBridgeRequest& request) {
    const std::shared_ptr<automation::MenuServiceProtocol> menu = services_->menu();
    PLATFORM_PRECONDITION(menu != nullptr, "The service graph has no menu service");

    // Reads: the service's answer, passed through in both forms.
    if (const auto* list = request.payload<TovikBridgeRequest::ListMenus>())
        return readResponse(TovikBridgeResponse::menuStructure(menu->listMenus(list->appIdentifier)));
    if (request.is<TovikBridgeRequest::ListFrontmostMenus>())
        return readResponse(TovikBridgeResponse::menuStructure(menu->listFrontmostMenus()));
    if (request.is<TovikBridgeRequest::ListMenuExtras>())
        return readResponse(TovikBridgeResponse::menuExtras(menu->listMenuExtras()));
    if (const auto* open = request.payload<TovikBridgeRequest::MenuExtraOpenMenuFrame>())
        return readResponse(
            TovikBridgeResponse::rect(menu->menuExtraOpenMenuFrame(open->title, open->ownerPID)));
    if (const auto* includeRaw = request.payload<TovikBridgeRequest::ListMenuBarItems>())
        return readResponse(TovikBridgeResponse::menuBarItems(menu->listMenuBarItems(*includeRaw)));

    if (const auto* click = request.payload<TovikBridgeRequest::ClickMenuItem>()) {
        if (!menuRequestIsAttested()) {
            menu->clickMenuItem(click->appIdentifier, click->itemPath);
            return readResponse(TovikBridgeResponse::ok());
        }
        // The pin is judged before the capability, so an old client is told so by any host.
        const automation::MenuItemActionRequest pinned = pinnedMenuItemRequest(*click);
        const auto service = requireGenerationPinnedMenuActionResults(menu);
        return pinnedMenuItemResponse(service->clickMenuItemActionResult(pinned), pinned.expectedIdentity(),
                                      pinned.deliveryMode(), "click menu item");
    }
    if (const auto* click = request.payload<TovikBridgeRequest::ClickMenuItemByName>()) {
        if (!menuRequestIsAttested()) {
            menu->clickMenuItemByName(click->appIdentifier, click->itemName);
            return readResponse(TovikBridgeResponse::ok());
        }
        const automation::MenuItemByNameActionRequest pinned = pinnedMenuItemByNameRequest(*click);
        const auto service = requireGenerationPinnedMenuActionResults(menu);
        return pinnedMenuItemResponse(service->clickMenuItemByNameActionResult(pinned),
                                      pinned.expectedIdentity(), pinned.deliveryMode(),
                                      "click menu item by name");
    }
    if (const auto* click = request.payload<TovikBridgeRequest::ClickMenuExtra>()) {
        if (!menuRequestIsAttested()) {
            menu->clickMenuExtra(click->name);
            return readResponse(TovikBridgeResponse::ok());
        }
        const auto service = requireMenuActionResults(menu);
        return resolvedMenuClickResponse(
            TovikBridgeResponse::ok(), service->clickMenuExtraActionResult(click->name), "click menu extra");
    }
    if (const auto* click = request.payload<TovikBridgeRequest::ClickMenuBarItemNamed>()) {
        if (!menuRequestIsAttested())
            return readResponse(TovikBridgeResponse::clickResult(menu->clickMenuBarItem(click->name)));
        const auto service = requireExactLeafMenuActionResults(menu);
        const automation::MenuBarItemActionRequest pinned(
            click->name,
            requiredMenuBarEvidence(click->expectedLeafEvidence,
                                    "Protocol 1.29 named menu bar mutation omitted selected-leaf evidence."));
        const auto result = service->clickMenuBarItemActionResult(pinned);
        return resolvedMenuClickResponse(TovikBridgeResponse::clickResult(result.payload), result,
                                         "click named menu bar item");
    }
    if (const auto* click = request.payload<TovikBridgeRequest::ClickMenuBarItemIndex>()) {
        if (!menuRequestIsAttested())
            return readResponse(TovikBridgeResponse::clickResult(menu->clickMenuBarItem(click->index)));
        const auto service = requireExactLeafMenuActionResults(menu);
        const automation::MenuBarItemActionRequest pinned(
            click->index,
            requiredMenuBarEvidence(click->expectedLeafEvidence,
                                    "Protocol 1.29 indexed menu bar mutation omitted selected-leaf "
                                    "evidence."));
        const auto result = service->clickMenuBarItemActionResult(pinned);
        return resolvedMenuClickResponse(TovikBridgeResponse::clickResult(result.payload), result,
                                         "click indexed menu bar item");
    }
    throw invalidRequest(request);
}

} // namespace tovik::bridge
