#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriver+Support.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriver.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXActionRunner.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

namespace {

using Route = DesktopActionOutcome::Route;
using Evidence = DesktopActionOutcome::IndeterminateEvidence;
using Count = DesktopActionOutcome::DispatchUnitCount;

const char* const kFocusHint = "Observe the exact field before deciding whether to retry focus.";
const char* const kClickHint = "Observe the exact target before retrying this click.";

DesktopActionOutcome actionDispatchedUnverified(
    DesktopActionOutcome::DispatchedUnverifiedEvidence evidence =
        DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted) {
    return DesktopActionOutcome::dispatchedUnverified(Route::local, actionInputActionDelivery(), evidence,
                                                      Count::one());
}

// A press the runner stopped waiting for is still running, not accepted.
DesktopActionOutcome actionDispatchedUnverified(const DesktopActionOutcome& dispatched) {
    using DispatchedEvidence = DesktopActionOutcome::DispatchedUnverifiedEvidence;
    const bool stillRunning = dispatched.evidence() == DesktopActionOutcome::Evidence::operationStillRunning;
    return actionDispatchedUnverified(stillRunning ? DispatchedEvidence::operationStillRunning
                                                   : DispatchedEvidence::deliveryAccepted);
}

// The runner's refusals (a passed operation deadline, its full call capacity) come before
// anything was sent and say so themselves.
void rethrowRunnerRefusal(const std::exception_ptr& error) {
    if (platform::errorAs<DesktopActionFailure>(error) != nullptr)
        std::rethrow_exception(error);
}

// A dispatch error after which the call may have landed (any answer of the application's own,
// whatever its code) becomes `indeterminate`; any other is thrown as its classification.
[[noreturn]] void throwDispatchError(const std::exception_ptr& error, DesktopActionOutcome::Delivery delivery,
                                     const std::string& message, const std::string& hint) {
    rethrowRunnerRefusal(error);
    const auto classified = ActionInputDriver::sentActionError(error);
    if (ActionInputDriver::mayHaveLanded(classified))
        throw DesktopActionFailure::indeterminate(Route::local, delivery, Evidence::completionUnknown, Count::one(),
                                                  message, hint, platform::localizedDescriptionOf(error));
    throw classified;
}

ActionInputDriving::Action showMenuDispatch(const AutomationElementRepresenting& on) {
    const auto anchor = actionInputAnchor(on.frame());
    const auto role = on.role();
    auto outcome = DetachedAXActionRunner::perform("AXShowMenu", on.element().underlyingElement,
                                                   DetachedAXActionRunner::kShowMenuGracePeriod);
    return ActionInputDriving::Action(std::move(outcome), "AXShowMenu", anchor, role, std::nullopt, std::nullopt);
}

} // namespace

ActionInputDriving::Action ActionInputDriver::focusForClick(const AutomationElementRepresenting& element,
                                                            const BeforeMutation& beforeMutation) const {
    const auto focused = element.isFocused();
    if (!focused)
        throw FocusedElementReceiptError::focusedAttributeUnreadable();
    if (*focused) {
        const auto identity = element.focusedElementIdentity();
        if (!identity)
            throw FocusedElementReceiptError::missingWindowIdentifier();
        return Action(DesktopActionOutcome::confirmedNoChange(Route::local), "AXFocused",
                      actionInputAnchor(element.frame()), element.role(), identity, std::nullopt);
    }
    const auto target = observationTarget(element);
    if (beforeMutation)
        beforeMutation();
    platform::checkCancellation();
    try {
        const auto ref = element.element().underlyingElement;
        DetachedAXActionRunner::run(
            std::nullopt, actionInputValueDelivery(),
            [ref] {
                return platform::ax::backend()->setAttributeValue(ref, "AXFocused",
                                                                  platform::Value::boolean(true));
            },
            DetachedAXActionRunner::CallTarget::of(ref));
    } catch (...) {
        throwDispatchError(std::current_exception(), actionInputValueDelivery(),
                           "Accessibility focus returned without reliable completion evidence.", kFocusHint);
    }
    const auto confirmed = readBack(element, target, AXMutationObservationAttribute::focused,
                                [](const AXMutationObservationSnapshot& snapshot) { return snapshot.focused == true; });
    if (!confirmed)
        throw DesktopActionFailure::indeterminate(Route::local, actionInputValueDelivery(), Evidence::completionUnknown,
                                                  Count::one(), "The selected element did not report AXFocused=true.",
                                                  kFocusHint, std::nullopt);
    return Action(DesktopActionOutcome::confirmedChange(Route::local, actionInputValueDelivery(), Count::one()),
                  "AXFocused", actionInputAnchor(confirmed->identity.frame), confirmed->identity.role,
                  confirmed->identity, std::nullopt);
}

ActionInputDriving::Action ActionInputDriver::performPressAction(const AutomationElementRepresenting& on,
                                                                 const BeforeMutation& beforeMutation) const {
    platform::checkCancellation();
    if (!on.supportsAction("AXPress"))
        throw ActionInputError::unsupported(ActionInputUnsupportedReason::actionUnsupported());
    const auto anchor = actionInputAnchor(on.frame());
    const auto role = on.role();
    if (beforeMutation)
        beforeMutation();
    platform::checkCancellation();
    std::optional<DesktopActionOutcome> dispatched;
    try {
        dispatched = DetachedAXActionRunner::perform("AXPress", on.element().underlyingElement, std::nullopt);
    } catch (...) {
        throwDispatchError(std::current_exception(), actionInputActionDelivery(),
                           "Accessibility press returned without reliable completion evidence.", kClickHint);
    }
    return Action(actionDispatchedUnverified(*dispatched), "AXPress", anchor, role, std::nullopt,
                  std::nullopt);
}

ActionInputDriving::Action ActionInputDriver::performShowMenuAction(const AutomationElementRepresenting& on) const {
    try {
        return showMenuDispatch(on);
    } catch (...) {
        rethrowRunnerRefusal(std::current_exception());
        throw sentActionError(std::current_exception());
    }
}

// A show-menu error that may have landed leaves the menu possibly open, so it is indeterminate
// rather than a reason to synthesize a second right click.
ActionInputDriving::Action ActionInputDriver::tryRightClick(const AutomationElementRepresenting& element) const {
    try {
        return showMenuDispatch(element);
    } catch (...) {
        throwDispatchError(std::current_exception(), actionInputActionDelivery(),
                           "Accessibility show menu returned without reliable completion evidence.", kClickHint);
    }
}

ActionInputDriving::Action ActionInputDriver::performAction(const std::string& action,
                                                            const AutomationElementRepresenting& on,
                                                            const BeforeMutation& beforeMutation) const {
    const bool press = action == "AXPress";
    if (press)
        platform::checkCancellation();
    if (!on.supportsAction(action))
        throw ActionInputError::unsupported(ActionInputUnsupportedReason::actionUnsupported());
    if (press)
        platform::checkCancellation();
    if (beforeMutation)
        beforeMutation();
    try {
        on.element().performAction(action);
    } catch (...) {
        throw sentActionError(std::current_exception());
    }
    return Action(actionDispatchedUnverified(), action, actionInputAnchor(on.frame()), on.role(), std::nullopt,
                  std::nullopt);
}

} // namespace tovik::automation
