#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+DeliveryRules.hpp"

namespace tovik::bridge::TovikBridgeOperationResultSemantics {

namespace {

using Delivery = DesktopActionOutcome::Delivery;

DeliveryRule rule(Delivery delivery, UnitPolicy units) {
    return DeliveryRule{delivery, std::move(units), std::nullopt, true};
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

} // namespace tovik::bridge::TovikBridgeOperationResultSemantics
