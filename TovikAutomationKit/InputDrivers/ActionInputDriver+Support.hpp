#pragma once

#include <optional>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/AutomationElementRepresenting.hpp"
#include "TovikAutomationKit/AccessibilityReading/RetainedFocusElement.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

// Small pieces the action input driver's operations share.
namespace tovik::automation {

inline RetainedFocusElement actionInputRetained(const AutomationElementRepresenting& element) {
    return RetainedFocusElement{element.element().underlyingElement};
}

inline std::optional<platform::Point> actionInputAnchor(const std::optional<platform::Rect>& frame) {
    if (!frame)
        return std::nullopt;
    return platform::Point{frame->midX(), frame->midY()};
}

inline DesktopActionOutcome::Delivery actionInputValueDelivery() {
    return {DesktopActionOutcome::Delivery::Mechanism::accessibilityValue, DesktopActionOutcome::Delivery::Mode::background};
}

inline DesktopActionOutcome::Delivery actionInputActionDelivery() {
    return {DesktopActionOutcome::Delivery::Mechanism::accessibilityAction,
            DesktopActionOutcome::Delivery::Mode::background};
}

} // namespace tovik::automation
