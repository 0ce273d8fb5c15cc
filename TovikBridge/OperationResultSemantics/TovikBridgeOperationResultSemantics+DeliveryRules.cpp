#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationService.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+DeliveryRules.hpp"

#include <algorithm>
#include <limits>

#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/HotkeyScrollAndGestureServices/HotkeyService.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"

namespace tovik::bridge::TovikBridgeOperationResultSemantics {

namespace {

using Op = TovikBridgeOperation;
using Delivery = DesktopActionOutcome::Delivery;
using M = Delivery::Mechanism;
using Mode = Delivery::Mode;
using State = DesktopActionOutcome::State;
using Request = TovikBridgeRequest;

constexpr Delivery bg(M mechanism) {
    return Delivery{mechanism, Mode::background};
}
constexpr Delivery fg(M mechanism) {
    return Delivery{mechanism, Mode::foreground};
}

DeliveryRule rule(Delivery delivery, UnitPolicy units) {
    return DeliveryRule{delivery, std::move(units), std::nullopt, true};
}
// A route a failure may have taken but a success never reports.
DeliveryRule failureOnly(Delivery delivery, UnitPolicy units) {
    return DeliveryRule{delivery, std::move(units), std::nullopt, false};
}
DeliveryRule withFailureUnits(Delivery delivery, UnitPolicy units, UnitPolicy failureUnits) {
    return DeliveryRule{delivery, std::move(units), std::move(failureUnits), true};
}

// The three policies most routes use, spelled as in the rule tables.
UnitPolicy E1() {
    return UnitPolicy::exact(1);
}
UnitPolicy var() {
    return UnitPolicy::variable();
}
UnitPolicy pos() {
    return UnitPolicy::positive();
}

std::vector<DeliveryRule> desktopObservationRules(const automation::DesktopObservationRequest& request) {
    const Mode mode =
        request.capture.focus == automation::CaptureFocus::background ? Mode::background : Mode::foreground;
    if (automation::DesktopObservationService::opensMenuBarPopover(request)) {
        return {rule(bg(M::windowTargetedEvents), pos()), rule(Delivery{M::capturePipeline, mode}, pos()),
                failureOnly(Delivery{M::composite, mode}, pos())};
    }
    return {rule(Delivery{M::capturePipeline, mode}, var())};
}

// Targeted typing reaches the process or window by events, by accessibility actions and, when
// some action can be written as a value, by the value and by both together.
std::vector<DeliveryRule> targetedTypingRules(const std::vector<TypeAction>& actions, M eventMechanism) {
    std::vector<DeliveryRule> rules{rule(bg(eventMechanism), var()), rule(bg(M::accessibilityAction), var())};
    if (std::ranges::any_of(actions, &TypeAction::mayUseAccessibilityValueDelivery)) {
        rules.push_back(rule(bg(M::accessibilityValue), var()));
        rules.push_back(rule(bg(M::composite), var()));
    }
    return rules;
}

std::vector<DeliveryRule> pixelFocusTypingRules(const std::vector<TypeAction>& actions) {
    const bool someValueAction = std::ranges::any_of(actions, &TypeAction::mayUseAccessibilityValueDelivery);
    const bool everyKeyValueCapable = std::ranges::all_of(actions, [](const TypeAction& action) {
        const auto* key = action.as<TypeAction::Key>();
        return key == nullptr || mayUseAccessibilityValueDelivery(key->key);
    });
    return {rule(bg(M::composite), pos()), DeliveryRule{bg(M::accessibilityValue), pos(), std::nullopt,
                                                        someValueAction && everyKeyValueCapable}};
}

std::vector<DeliveryRule> scrollRules(const automation::ScrollRequest& request) {
    if (!request.point && request.foreground)
        return {rule(fg(M::globalEvents), var())};
    if (request.point && (request.target || request.foreground))
        return {};
    // The magnitude of the smallest amount is one past the largest integer; it saturates.
    const std::int64_t magnitude = request.amount == std::numeric_limits<std::int64_t>::min()
                                       ? std::numeric_limits<std::int64_t>::max()
                                       : (request.amount < 0 ? -request.amount : request.amount);
    const bool single = magnitude < 2;
    return {rule(bg(M::accessibilityAction), single ? E1() : UnitPolicy::oneOf({1, magnitude})),
            rule(bg(M::accessibilityValue), E1()),
            rule(bg(M::windowTargetedEvents), single ? E1() : UnitPolicy::exact(magnitude))};
}

std::vector<DeliveryRule> targetedHotkeyRules(const std::string& keys, bool processEvents) {
    std::vector<DeliveryRule> rules{rule(bg(M::accessibilityAction), var())};
    if (processEvents)
        rules.push_back(rule(bg(M::processTargetedEvents), var()));
    rules.push_back(rule(bg(M::windowTargetedEvents), var()));
    if (automation::HotkeyService::isSelectAllShortcut(keys))
        rules.push_back(rule(bg(M::accessibilityValue), E1()));
    return rules;
}

std::vector<DeliveryRule> exactWindowHotkeyRules(const TovikBridgeExactWindowHotkeyRequest& request) {
    if (!request.backgroundPreparation) {
        if (request.clipboardClaim)
            return {rule(bg(M::windowTargetedEvents), UnitPolicy::exact(4))};
        return targetedHotkeyRules(request.keys, false);
    }
    if (request.clipboardClaim && request.expectedFocusedElement && request.holdDuration >= 1 &&
        automation::HotkeyService::isPasteShortcut(request.keys)) {
        return {failureOnly(bg(M::nativeFramework), E1()), rule(bg(M::composite), UnitPolicy::exact(8))};
    }
    return {};
}

std::vector<DeliveryRule> dragRules(const automation::ExactWindowDragRequest& request) {
    try {
        request.validate();
    } catch (const platform::Error&) {
        return {};
    }
    // After validation the steps are 1 to 96: press, first move and release come on top.
    const std::int64_t units = request.steps + 3;
    return {
        withFailureUnits(bg(M::windowTargetedEvents), UnitPolicy::exact(units), UnitPolicy::range(1, units))};
}

std::vector<DeliveryRule> launchRules(bool activates) {
    if (activates)
        return {rule(fg(M::nativeFramework), var()), rule(fg(M::accessibilityAction), var())};
    return {rule(bg(M::nativeFramework), var())};
}

std::vector<DeliveryRule> menuClickRules(std::optional<Mode> deliveryMode) {
    return {rule(Delivery{M::accessibilityAction, deliveryMode.value_or(Mode::foreground)}, pos())};
}

std::vector<DeliveryRule> contractRules(const Contract& contract) {
    if (const auto* dispatched = contract.completion.as<Completion::DispatchedUnverified>())
        return {rule(dispatched->delivery, E1())};
    if (const auto* external = contract.completion.as<Completion::ExternalProcessDispatch>())
        return {rule(external->delivery, E1())};
    return {};
}

// Applies `build` to the payload of `Case`, or answers with no rule.
template <typename Case, typename Build>
std::vector<DeliveryRule> fromPayload(const Request& request, Build build) {
    const auto* value = request.payload<Case>();
    if (value == nullptr)
        return {};
    return build(*value);
}

} // namespace

std::vector<DeliveryRule> targetedClickDeliveryRules(const TovikBridgeTargetedClickRequest& request,
                                                     Delivery accessibilityAction,
                                                     Delivery accessibilityValue,
                                                     Delivery processTargetedEvents,
                                                     Delivery windowTargetedEvents) {
    const bool coordinates = request.target.is<automation::ClickTarget::Coordinates>();
    const bool exactWindow = request.targetWindowID.has_value();
    const bool valueAllowed = request.allowsAccessibilityValueDelivery.value_or(true);

    std::vector<DeliveryRule> rules;
    const auto action = [&] { rules.push_back(rule(accessibilityAction, UnitPolicy::exact(1))); };
    const auto value = [&] {
        if (valueAllowed)
            rules.push_back(rule(accessibilityValue, UnitPolicy::exact(1)));
    };
    const auto processEvents = [&] { rules.push_back(rule(processTargetedEvents, UnitPolicy::variable())); };
    // The window-targeted events of one click: down and up per press, plus the move there.
    const auto windowEvents = [&](std::int64_t units) {
        rules.push_back(rule(windowTargetedEvents, UnitPolicy::exact(units)));
    };

    // Without a window, a click at coordinates has no route that proves where it landed.
    if (!exactWindow && coordinates)
        return rules;

    switch (request.clickType) {
    case ClickType::single:
        action();
        value();
        if (exactWindow) {
            windowEvents(3);
        } else {
            processEvents();
        }
        break;
    case ClickType::right:
        if (!exactWindow) {
            action();
            processEvents();
        } else if (!coordinates) {
            action();
        }
        windowEvents(3);
        break;
    case ClickType::double_:
        if (!exactWindow)
            processEvents();
        windowEvents(5);
        break;
    case ClickType::middle:
        if (exactWindow)
            windowEvents(3);
        break;
    case ClickType::triple:
        if (exactWindow)
            windowEvents(7);
        break;
    case ClickType::longPress:
        break;
    }
    return rules;
}

std::vector<DeliveryRule> deliveryRules(const TovikBridgeRequest& request, const Contract& contract) {
    switch (request.operation()) {
    case Op::agentExecutionTrace:
    case Op::quitApplication:
        return {rule(bg(M::nativeFramework), E1())};
    case Op::browserConnect:
        return {rule(fg(M::browserProtocol), E1())};
    case Op::browserExecute:
        return {rule(bg(M::browserProtocol), var())};
    case Op::captureScreen:
    case Op::captureWindow:
    case Op::captureFrontmost:
    case Op::captureArea:
        if (!contract.completion.isMutating())
            return {};
        return {rule(bg(M::capturePipeline), E1())};
    case Op::detectElements:
    case Op::inspectAccessibilityTree:
    case Op::performAction:
    case Op::backgroundDialogClickButton:
    case Op::exactDialogClickButton:
    case Op::exactDialogDismiss:
        return {rule(bg(M::accessibilityAction), E1())};
    case Op::desktopObservation:
        return fromPayload<Request::DesktopObservation>(request, desktopObservationRules);
    case Op::click:
        return fromPayload<Request::Click>(
            request, [](const TovikBridgeClickRequest& click) -> std::vector<DeliveryRule> {
                if (click.target.is<automation::ClickTarget::Coordinates>())
                    return {rule(fg(M::globalEvents), var())};
                return {rule(fg(M::accessibilityAction), E1()), rule(bg(M::accessibilityAction), E1()),
                        rule(fg(M::globalEvents), var()), rule(bg(M::windowTargetedEvents), var())};
            });
    case Op::type:
        return {rule(fg(M::globalEvents), var()), rule(bg(M::accessibilityAction), var()),
                rule(bg(M::accessibilityValue), var()), rule(bg(M::processTargetedEvents), var()),
                rule(bg(M::windowTargetedEvents), var())};
    case Op::typeActions:
    case Op::hotkey:
        return {rule(fg(M::globalEvents), var())};
    case Op::targetedTypeActions:
        return fromPayload<Request::TargetedTypeActions>(request, [](const auto& typing) {
            return targetedTypingRules(typing.actions, M::processTargetedEvents);
        });
    case Op::exactWindowTargetedTypeActions:
        return fromPayload<Request::ExactWindowTargetedTypeActions>(request, [](const auto& typing) {
            return targetedTypingRules(typing.actions, M::windowTargetedEvents);
        });
    case Op::exactWindowPixelFocusType:
        return fromPayload<Request::ExactWindowPixelFocusType>(
            request, [](const auto& typing) { return pixelFocusTypingRules(typing.request.actions); });
    case Op::foregroundModifierClick:
        return {rule(fg(M::globalEvents), pos()), rule(fg(M::composite), pos()),
                failureOnly(fg(M::nativeFramework), pos()), failureOnly(fg(M::accessibilityValue), pos()),
                failureOnly(fg(M::accessibilityAction), pos())};
    case Op::setValue:
    case Op::selectText:
    case Op::moveWindow:
    case Op::resizeWindow:
    case Op::minimizeWindow:
    case Op::restoreWindow:
        return {rule(bg(M::accessibilityValue), E1())};
    case Op::scroll:
        return fromPayload<Request::Scroll>(request,
                                            [](const auto& scroll) { return scrollRules(scroll.request); });
    case Op::targetedScroll:
        return fromPayload<Request::TargetedScroll>(
            request, [](const auto& scroll) { return scrollRules(scroll.request); });
    case Op::targetedHotkey:
        return fromPayload<Request::TargetedHotkey>(
            request, [](const auto& hotkey) { return targetedHotkeyRules(hotkey.keys, true); });
    case Op::exactWindowTargetedHotkey:
        return fromPayload<Request::ExactWindowTargetedHotkey>(request, exactWindowHotkeyRules);
    case Op::beginExactWindowHeldPointer:
        return {withFailureUnits(bg(M::windowTargetedEvents), UnitPolicy::exact(2),
                                 UnitPolicy::oneOf({1, 2, 3}))};
    case Op::exactWindowDrag:
        return fromPayload<Request::ExactWindowDrag>(request, dragRules);
    case Op::releaseExactWindowHeldPointer:
    case Op::revokeExactWindowHeldPointer:
    case Op::disconnectExactWindowHeldPointerOwner:
        return {withFailureUnits(bg(M::windowTargetedEvents), E1(), UnitPolicy::exact(2))};
    case Op::targetedClick:
    case Op::exactWindowTargetedClick:
        return fromPayload<Request::TargetedClick>(request, [](const TovikBridgeTargetedClickRequest& click) {
            return targetedClickDeliveryRules(click, bg(M::accessibilityAction), bg(M::accessibilityValue),
                                              bg(M::processTargetedEvents), bg(M::windowTargetedEvents));
        });
    case Op::swipe:
    case Op::drag:
    case Op::moveMouse:
    case Op::exactDialogForceDismiss:
        return {rule(fg(M::globalEvents), E1())};
    case Op::rightClickDockItem:
        return fromPayload<Request::RightClickDockItem>(
            request, [](const TovikBridgeDockRightClickRequest& dock) -> std::vector<DeliveryRule> {
                if (!dock.menuItem)
                    return {rule(fg(M::globalEvents), E1())};
                return {rule(fg(M::composite), UnitPolicy::exact(2)), failureOnly(fg(M::globalEvents), E1())};
            });
    case Op::focusWindow:
        return {rule(fg(M::accessibilityAction), pos()), rule(fg(M::accessibilityValue), pos()),
                rule(fg(M::nativeFramework), pos()), rule(fg(M::composite), pos())};
    case Op::closeWindow:
        return {rule(bg(M::accessibilityAction), UnitPolicy::oneOf({1, 2})),
                rule(fg(M::accessibilityAction), pos()),
                rule(fg(M::accessibilityValue), pos()),
                rule(bg(M::accessibilityValue), E1()),
                rule(fg(M::nativeFramework), pos()),
                rule(fg(M::globalEvents), pos()),
                rule(fg(M::composite), pos())};
    case Op::setWindowBounds:
    case Op::maximizeWindow:
    case Op::exactDialogEnterText:
        return {rule(bg(M::accessibilityValue), UnitPolicy::oneOf({1, 2}))};
    case Op::backgroundCloseWindow:
        return {rule(bg(M::accessibilityAction), UnitPolicy::oneOf({1, 2}))};
    case Op::launchApplication:
    case Op::activateApplication:
        return launchRules(true);
    case Op::launchApplicationWithOptions:
        return fromPayload<Request::LaunchApplicationWithOptions>(
            request,
            [](const automation::ApplicationLaunchRequest& launch) { return launchRules(launch.activates); });
    case Op::relaunchApplicationWithOptions:
        return fromPayload<Request::RelaunchApplicationWithOptions>(
            request, [](const automation::ApplicationRelaunchRequest& relaunch) -> std::vector<DeliveryRule> {
                if (relaunch.launchRequest.activates)
                    return {rule(fg(M::nativeFramework), pos()), rule(fg(M::accessibilityAction), pos())};
                return {rule(bg(M::nativeFramework), pos())};
            });
    case Op::hideApplication:
    case Op::unhideApplication:
        return {rule(bg(M::nativeFramework), E1()), rule(bg(M::accessibilityAction), E1())};
    case Op::hideOtherApplications:
    case Op::showAllApplications:
        return {rule(bg(M::accessibilityAction), var()), rule(bg(M::nativeFramework), var())};
    case Op::clickMenuItem:
        return fromPayload<Request::ClickMenuItem>(
            request, [](const auto& menu) { return menuClickRules(menu.deliveryMode); });
    case Op::clickMenuItemByName:
        return fromPayload<Request::ClickMenuItemByName>(
            request, [](const auto& menu) { return menuClickRules(menu.deliveryMode); });
    case Op::clickMenuExtra:
    case Op::clickMenuBarItemNamed:
    case Op::clickMenuBarItemIndex:
        return {rule(fg(M::accessibilityAction), var()), rule(fg(M::globalEvents), var()),
                rule(bg(M::windowTargetedEvents), var())};
    case Op::launchDockItem:
        return {rule(fg(M::accessibilityAction), E1())};
    case Op::dialogClickButton:
    case Op::dialogDismiss:
        return {rule(fg(M::accessibilityAction), E1()), rule(fg(M::globalEvents), var())};
    case Op::dialogEnterText:
        return {rule(fg(M::globalEvents), var()), rule(bg(M::accessibilityValue), var()),
                rule(bg(M::processTargetedEvents), var()), rule(bg(M::windowTargetedEvents), var())};
    case Op::dialogHandleFile:
        return {rule(fg(M::globalEvents), var()), rule(fg(M::clipboardTransaction), var())};
    case Op::requestPostEventPermission:
        return {rule(fg(M::nativeFramework), E1())};
    case Op::hideDock:
    case Op::showDock:
        return {rule(bg(M::nativeFramework), UnitPolicy::exact(2))};
    case Op::literalInsert:
    case Op::clipboardTextRead:
    case Op::clipboardImageRead:
    case Op::clipboardFilesRead:
    case Op::clipboardTextWrite:
    case Op::clipboardImageWrite:
    case Op::permissionsStatus:
    case Op::daemonStatus:
    case Op::daemonStop:
    case Op::observeProcessGeneration:
    case Op::certificationProducerAttestation:
    case Op::browserStatus:
    case Op::browserDisconnect:
    case Op::browserSessionBootstrap:
    case Op::browserSessionControl:
    case Op::getFocusedElement:
    case Op::createExactWindowHeldPointerOwner:
    case Op::waitForElement:
    case Op::listWindows:
    case Op::getFocusedWindow:
    case Op::listApplications:
    case Op::findApplication:
    case Op::getFrontmostApplication:
    case Op::isApplicationRunning:
    case Op::listMenus:
    case Op::listFrontmostMenus:
    case Op::listMenuExtras:
    case Op::menuExtraOpenMenuFrame:
    case Op::listMenuBarItems:
    case Op::listDockItems:
    case Op::isDockHidden:
    case Op::findDockItem:
    case Op::dialogFindActive:
    case Op::dialogListElements:
    case Op::targetedDialogListElements:
    case Op::prepareDialogAction:
    case Op::createSnapshot:
    case Op::storeDetectionResult:
    case Op::getDetectionResult:
    case Op::ownsSnapshot:
    case Op::storeScreenshot:
    case Op::storeObservationSnapshot:
    case Op::storeAnnotatedScreenshot:
    case Op::listSnapshots:
    case Op::getMostRecentSnapshot:
    case Op::invalidateImplicitLatestSnapshot:
    case Op::beginSnapshotMutation:
    case Op::finishSnapshotMutation:
    case Op::cleanSnapshot:
    case Op::cleanSnapshotsOlderThan:
    case Op::cleanAllSnapshots:
    case Op::_appleScriptProbe:
        return contractRules(contract);
    }
    return {};
}

std::optional<UnitPolicy> deliveryAgnosticFailureUnits(const TovikBridgeRequest& request) {
    const Op operation = request.operation();
    if (operation == Op::hideOtherApplications || operation == Op::showAllApplications)
        return var();
    if (const auto* dock = request.payload<Request::RightClickDockItem>(); dock != nullptr && dock->menuItem)
        return UnitPolicy::exact(2);
    return std::nullopt;
}

std::vector<DesktopActionOutcome::State> allowedSuccessStates(const TovikBridgeRequest& request,
                                                              const Completion& completion) {
    if (!completion.isMutating())
        return {};
    if (const auto* hotkey = request.payload<Request::ExactWindowTargetedHotkey>();
        hotkey != nullptr && (hotkey->clipboardClaim || hotkey->backgroundPreparation)) {
        return {State::dispatchedUnverified};
    }
    switch (request.operation()) {
    case Op::literalInsert:
    case Op::clipboardTextWrite:
    case Op::clipboardImageWrite:
    case Op::agentExecutionTrace:
    case Op::requestPostEventPermission:
    case Op::browserExecute:
    case Op::detectElements:
    case Op::inspectAccessibilityTree:
    case Op::swipe:
    case Op::drag:
    case Op::moveMouse:
    case Op::clickMenuItem:
    case Op::clickMenuItemByName:
    case Op::clickMenuExtra:
    case Op::clickMenuBarItemNamed:
    case Op::clickMenuBarItemIndex:
    case Op::launchDockItem:
    case Op::rightClickDockItem:
    case Op::exactDialogForceDismiss:
    case Op::captureScreen:
    case Op::captureWindow:
    case Op::captureFrontmost:
    case Op::captureArea:
    case Op::beginExactWindowHeldPointer:
    case Op::exactWindowDrag:
        return {State::dispatchedUnverified};
    case Op::browserConnect:
    case Op::releaseExactWindowHeldPointer:
    case Op::revokeExactWindowHeldPointer:
    case Op::disconnectExactWindowHeldPointerOwner:
    case Op::hideOtherApplications:
    case Op::showAllApplications:
    case Op::exactDialogEnterText:
        return {State::confirmedNoChange, State::dispatchedUnverified};
    case Op::launchApplication:
    case Op::launchApplicationWithOptions:
    case Op::activateApplication:
    case Op::hideApplication:
        return {State::confirmedChange, State::confirmedNoChange, State::dispatchedUnverified};
    case Op::relaunchApplicationWithOptions:
        return {State::confirmedChange, State::dispatchedUnverified};
    case Op::quitApplication:
        return {State::confirmedChange, State::dispatchedUnverified, State::suspectedNoop};
    case Op::exactDialogClickButton:
    case Op::exactDialogDismiss:
        return {State::confirmedChange};
    case Op::clipboardTextRead:
    case Op::clipboardImageRead:
    case Op::clipboardFilesRead:
    case Op::permissionsStatus:
    case Op::daemonStatus:
    case Op::daemonStop:
    case Op::observeProcessGeneration:
    case Op::certificationProducerAttestation:
    case Op::browserStatus:
    case Op::browserDisconnect:
    case Op::browserSessionBootstrap:
    case Op::browserSessionControl:
    case Op::getFocusedElement:
    case Op::createExactWindowHeldPointerOwner:
    case Op::waitForElement:
    case Op::listWindows:
    case Op::getFocusedWindow:
    case Op::listApplications:
    case Op::findApplication:
    case Op::getFrontmostApplication:
    case Op::isApplicationRunning:
    case Op::unhideApplication:
    case Op::listMenus:
    case Op::listFrontmostMenus:
    case Op::listMenuExtras:
    case Op::menuExtraOpenMenuFrame:
    case Op::listMenuBarItems:
    case Op::listDockItems:
    case Op::isDockHidden:
    case Op::findDockItem:
    case Op::dialogFindActive:
    case Op::dialogClickButton:
    case Op::backgroundDialogClickButton:
    case Op::dialogEnterText:
    case Op::dialogHandleFile:
    case Op::dialogDismiss:
    case Op::dialogListElements:
    case Op::targetedDialogListElements:
    case Op::prepareDialogAction:
    case Op::createSnapshot:
    case Op::storeDetectionResult:
    case Op::getDetectionResult:
    case Op::ownsSnapshot:
    case Op::storeScreenshot:
    case Op::storeObservationSnapshot:
    case Op::storeAnnotatedScreenshot:
    case Op::listSnapshots:
    case Op::getMostRecentSnapshot:
    case Op::invalidateImplicitLatestSnapshot:
    case Op::beginSnapshotMutation:
    case Op::finishSnapshotMutation:
    case Op::cleanSnapshot:
    case Op::cleanSnapshotsOlderThan:
    case Op::cleanAllSnapshots:
    case Op::_appleScriptProbe:
        return {};
    case Op::desktopObservation:
        if (const auto* observation = request.payload<Request::DesktopObservation>();
            observation != nullptr && automation::DesktopObservationService::opensMenuBarPopover(*observation)) {
            return {State::confirmedNoChange, State::dispatchedUnverified};
        }
        return {State::confirmedChange, State::confirmedNoChange, State::dispatchedUnverified,
                State::suspectedNoop};
    case Op::click:
    case Op::type:
    case Op::typeActions:
    case Op::targetedTypeActions:
    case Op::exactWindowTargetedTypeActions:
    case Op::exactWindowPixelFocusType:
    case Op::foregroundModifierClick:
    case Op::setValue:
    case Op::selectText:
    case Op::performAction:
    case Op::scroll:
    case Op::targetedScroll:
    case Op::hotkey:
    case Op::targetedHotkey:
    case Op::exactWindowTargetedHotkey:
    case Op::targetedClick:
    case Op::exactWindowTargetedClick:
    case Op::focusWindow:
    case Op::moveWindow:
    case Op::resizeWindow:
    case Op::setWindowBounds:
    case Op::closeWindow:
    case Op::backgroundCloseWindow:
    case Op::minimizeWindow:
    case Op::restoreWindow:
    case Op::maximizeWindow:
    case Op::hideDock:
    case Op::showDock:
        return {State::confirmedChange, State::confirmedNoChange, State::dispatchedUnverified,
                State::suspectedNoop};
    }
    return {};
}

} // namespace tovik::bridge::TovikBridgeOperationResultSemantics
