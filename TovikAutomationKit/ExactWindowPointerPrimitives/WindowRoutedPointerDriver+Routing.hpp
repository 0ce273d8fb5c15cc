#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

// The pieces the click, the held pointer and the wheel of the window-routed driver share.
namespace tovik::automation::window_routed {

inline constexpr std::string_view kTargetDisappeared =
    "Background pointer target disappeared or changed owner, process generation, or bounds";

// What stopped a press after its mouse-down was handed over, as the error of its release opens.
inline constexpr std::string_view kRouteChangedAfterDown = "The route changed after mouse-down";
inline constexpr std::string_view kDownPostFailed = "The mouse-down post failed after it was handed over";

inline DesktopActionOutcome::Delivery windowTargetedBackgroundDelivery() {
    return DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::windowTargetedEvents,
                                          DesktopActionOutcome::Delivery::Mode::background};
}

inline InputDeliveryIndeterminateError
pointerIndeterminate(std::int64_t emittedEventCount, std::string cause,
                     std::optional<DesktopActionOutcome::Delivery> delivery = std::nullopt) {
    return InputDeliveryIndeterminateError(InputDeliveryIndeterminateError::Operation::click,
                                           emittedEventCount, std::move(cause), delivery);
}

// The whole identity, the minimized flag included (an absent flag is not false), with bounds
// compared field by field.
inline bool identitiesMatchExactly(const WindowMutationIdentity& expected,
                                   const WindowMutationIdentity& routed) {
    const bool boundsMatch = expected.capturedBounds.has_value() == routed.capturedBounds.has_value() &&
                             (!expected.capturedBounds ||
                              platform::exactlyEqualBounds(*expected.capturedBounds, *routed.capturedBounds));
    return expected.windowID == routed.windowID &&
           expected.ownerProcessIdentifier == routed.ownerProcessIdentifier &&
           expected.ownerProcessStartIdentity == routed.ownerProcessStartIdentity && boundsMatch &&
           expected.isMinimized == routed.isMinimized;
}

// The level the window server gives ordinary windows; nothing when it names none.
std::optional<std::int64_t> normalWindowLevel();

} // namespace tovik::automation::window_routed
