#include "TovikAutomationKit/TypingAndInputDrivers/BackgroundInputDriver.hpp"

#include <string>

#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

bool BackgroundInputDriver::textMutationAccepted(ulmark::AXError error,
                                                 InputDeliveryIndeterminateError::Operation operation) {
    using ulmark::AXError;
    using TextMutationRefusal = DesktopActionOutcome::RefusalReason;
    const auto refuse = [](TextMutationRefusal reason, std::string message) {
        return DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local, reason, std::move(message),
                                                        std::nullopt, std::nullopt, std::nullopt);
    };
    switch (error) {
    case AXError::success:
        return true;
    case AXError::actionUnsupported:
    case AXError::attributeUnsupported:
    case AXError::parameterizedAttributeUnsupported:
        return false;
    case AXError::invalidUIElementObserver:
    case AXError::invalidUIElement:
        throw refuse(TextMutationRefusal::targetUnavailable,
                     "The accessibility text receiver is stale; observe it again.");
    case AXError::apiDisabled:
        throw refuse(TextMutationRefusal::permissionDenied,
                     "Accessibility permission is denied for the text edit.");
    case AXError::failure:
    case AXError::illegalArgument:
    case AXError::cannotComplete:
    case AXError::notificationUnsupported:
    case AXError::notImplemented:
    case AXError::notificationAlreadyRegistered:
    case AXError::notificationNotRegistered:
    case AXError::noValue:
    case AXError::notEnoughPrecision:
        break;
    }
    throw InputDeliveryIndeterminateError(
        operation, std::nullopt,
        "Accessibility text mutation returned AX error " + std::to_string(static_cast<std::int32_t>(error)) + ".",
        DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::accessibilityValue,
                                       DesktopActionOutcome::Delivery::Mode::background});
}

} // namespace tovik::automation
