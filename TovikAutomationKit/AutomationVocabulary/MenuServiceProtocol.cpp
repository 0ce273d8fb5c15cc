/*
 * Implements the non-virtual half of the menu service on top of its virtual operations. A click
 * first looks for a richer interface on the same object by run-time cast; where one is found, its
 * own outcome is returned, otherwise most clicks fall back to the plain call and report it as
 * dispatched but unverified. The pinned operations compare both process id and start identity,
 * because a process id alone can be reused, and turn a mismatch into a failure that names the
 * expected process.
 */
#include "TovikAutomationKit/AutomationVocabulary/MenuServiceProtocol.hpp"

#include "TovikAutomationKit/AutomationVocabulary/DesktopActionTargetReceipt+Identity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuServiceActionResultProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuServiceExactLeafActionResultProviding.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"

namespace tovik::automation {

namespace {

using Outcome = DesktopActionOutcome;
using Delivery = Outcome::Delivery;

// Wraps a click that returned without throwing. That proves only that delivery was accepted, not
// that the menu reacted, so the outcome claims no more.
template <typename Payload>
UIAutomationActionResult<Payload> dispatchedUnverified(Payload payload, Delivery::Mechanism mechanism,
                                                       Delivery::Mode mode) {
    return UIAutomationActionResult<Payload>(
        std::move(payload), Outcome::dispatchedUnverified(Outcome::Route::local, Delivery{mechanism, mode},
                                                          Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                                          std::nullopt));
}

DesktopActionTargetReceipt pinnedReceipt(const ApplicationProcessIdentity& identity) {
    return DesktopActionTargetReceipt{identity.processIdentifier, identity.processStartIdentity, std::nullopt};
}

} // namespace

// Lists by identifier first and checks afterwards, since the process could be replaced while its
// menus are being read.
MenuStructure MenuServiceProtocol::listMenus(const MenuListRequest& request) {
    MenuStructure structure = listMenus(request.appIdentifier());
    const auto& expected = request.expectedIdentity();
    const auto& application = structure.application;
    // The first test guards the dereference below, and a listing without a start identity is
    // rejected. If 412 was expected and the listing reports 412 with another start identity, the
    // id has been reused and the listing is refused.
    if (application.processStartIdentity && application.processIdentifier == expected.processIdentifier &&
        *application.processStartIdentity == expected.processStartIdentity)
        return structure;
    throw DesktopActionFailure::preDispatchRefusal(
        Outcome::Route::local, Outcome::RefusalReason::targetUnavailable,
        "Application PID " + std::to_string(expected.processIdentifier) +
            " changed generation while listing its menu.",
        FreshObservationHint::applicationsChanged(), std::nullopt, std::nullopt)
        .attributed(pinnedReceipt(expected));
}

UIAutomationActionResult<>
MenuServiceProtocol::validatedGenerationPinnedMenuResult(const UIAutomationActionResult<>& result,
                                                         const ApplicationProcessIdentity& expectedIdentity,
                                                         const std::string& operation) const {
    const auto receipt = pinnedReceipt(expectedIdentity);
    // Without an outcome nobody can tell whether the click went out, so this is indeterminate and
    // not a refusal, with no delivery or unit count to pass on.
    if (!result.outcome)
        throw DesktopActionFailure::indeterminate(
            Outcome::Route::local, std::nullopt, Outcome::IndeterminateEvidence::completionUnknown, std::nullopt,
            operation + " returned without a canonical outcome.",
            "Observe the intended application before retrying and update the runtime host.", std::nullopt)
            .attributed(receipt);
    const auto& outcome = *result.outcome;
    const bool nothingDispatched = !outcome.dispatchState().mutationDispatched();
    // Such a refusal touched no process, so it passes even without a target. A refusal that did
    // dispatch something must still match the target below.
    if (outcome.state() == Outcome::State::refused && nothingDispatched)
        return result;
    if (const auto target = result.actionTargetReceipt();
        target && target->processIdentifier == receipt.processIdentifier &&
        target->processStartIdentity == receipt.processStartIdentity)
        return result;
    const std::string message = operation + " returned a missing or mismatched process-generation target.";
    // The two failures differ in what the caller may assume. Here nothing was sent, so it becomes
    // a refusal before dispatch.
    if (nothingDispatched)
        throw DesktopActionFailure::preDispatchRefusal(outcome.route(), Outcome::RefusalReason::targetUnavailable,
                                                       message, FreshObservationHint::applicationsChanged(),
                                                       std::nullopt, std::nullopt)
            .attributed(receipt);
    // Something was sent, perhaps to another process, so the delivery and unit count are kept from
    // the original outcome and completion is left unknown.
    throw DesktopActionFailure::indeterminate(
        outcome.route(), outcome.delivery(), Outcome::IndeterminateEvidence::completionUnknown,
        outcome.dispatchState().unitCount(), message,
        "Observe the intended application before retrying and update the runtime host.", std::nullopt)
        .attributed(receipt);
}

UIAutomationActionResult<> MenuServiceProtocol::clickMenuItemResult(const std::string& app,
                                                                    const std::string& itemPath) {
    // The cast must be dynamic, because a static cast cannot go down from a virtual base.
    if (auto* providing = dynamic_cast<MenuServiceActionResultProviding*>(this))
        return providing->clickMenuItemActionResult(app, itemPath);
    // An exception from the plain click leaves this function directly, so no outcome is made for
    // it.
    clickMenuItem(app, itemPath);
    return dispatchedUnverified(std::monostate{}, Delivery::Mechanism::accessibilityAction,
                                Delivery::Mode::background);
}

UIAutomationActionResult<> MenuServiceProtocol::clickMenuItemByNameResult(const std::string& app,
                                                                          const std::string& itemName) {
    if (auto* providing = dynamic_cast<MenuServiceActionResultProviding*>(this))
        return providing->clickMenuItemByNameActionResult(app, itemName);
    clickMenuItemByName(app, itemName);
    return dispatchedUnverified(std::monostate{}, Delivery::Mechanism::accessibilityAction,
                                Delivery::Mode::background);
}

UIAutomationActionResult<> MenuServiceProtocol::clickMenuExtraResult(const std::string& title) {
    if (auto* providing = dynamic_cast<MenuServiceActionResultProviding*>(this))
        return providing->clickMenuExtraActionResult(title);
    clickMenuExtra(title);
    // Reported as foreground, unlike the two menu item clicks above.
    return dispatchedUnverified(std::monostate{}, Delivery::Mechanism::accessibilityAction,
                                Delivery::Mode::foreground);
}

UIAutomationActionResult<ClickResult> MenuServiceProtocol::clickMenuBarItemResult(const std::string& named) {
    if (auto* providing = dynamic_cast<MenuServiceActionResultProviding*>(this))
        return providing->clickMenuBarItemActionResult(named);
    // The click runs while the arguments are evaluated, and its ClickResult becomes the payload.
    return dispatchedUnverified(clickMenuBarItem(named), Delivery::Mechanism::globalEvents,
                                Delivery::Mode::foreground);
}

UIAutomationActionResult<ClickResult> MenuServiceProtocol::clickMenuBarItemResult(std::int64_t at) {
    if (auto* providing = dynamic_cast<MenuServiceActionResultProviding*>(this))
        return providing->clickMenuBarItemActionResult(at);
    return dispatchedUnverified(clickMenuBarItem(at), Delivery::Mechanism::globalEvents, Delivery::Mode::foreground);
}

UIAutomationActionResult<ClickResult>
MenuServiceProtocol::clickMenuBarItemResult(const MenuBarItemActionRequest& request) {
    if (auto* exactLeaf = dynamic_cast<MenuServiceExactLeafActionResultProviding*>(this))
        return exactLeaf->clickMenuBarItemActionResult(request);
    // There is no fallback to a click by name or index, since that would drop the evidence carried
    // by the request. The throw comes before any click is made.
    throw DesktopActionFailure::preDispatchRefusal(
        Outcome::Route::local, Outcome::RefusalReason::runtimeIncompatible,
        "The menu service cannot preserve selected status-item evidence.",
        "Update the selected Tovik runtime before retrying.", std::nullopt, std::nullopt);
}

} // namespace tovik::automation
