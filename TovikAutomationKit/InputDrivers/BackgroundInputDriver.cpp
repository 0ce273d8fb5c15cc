/*
 * Sorts the Accessibility error code of a text write into four answers and turns a write that was
 * not confirmed into the matching exception. The second function relies on the first for the
 * sorting, so a denied permission leaves both as the same refusal before dispatch.
 */
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver.hpp"

#include <string>

#include "TovikAutomationKit/InputDrivers/ActionInputDriver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

BackgroundInputDriver::TextMutationAnswer BackgroundInputDriver::textMutationAccepted(ulmark::AXError error) {
    using ulmark::AXError;
    // There is no default branch, so a compiler that warns about unhandled enumerators can point
    // out a new code. A value outside the listed ones falls through to `failed`, the answer that
    // promises nothing about the text.
    switch (error) {
    case AXError::success:
        return TextMutationAnswer::accepted;
    case AXError::actionUnsupported:
    case AXError::attributeUnsupported:
    case AXError::parameterizedAttributeUnsupported:
        return TextMutationAnswer::unsupported;
    case AXError::invalidUIElementObserver:
    case AXError::invalidUIElement:
        return TextMutationAnswer::staleReceiver;
    case AXError::apiDisabled:
        // Thrown rather than returned, so callers have no fifth answer to handle.
        throw DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::permissionDenied,
            "Accessibility permission is denied for the text edit.", std::nullopt, std::nullopt,
            StandardErrorCode::accessibilityPermissionDenied);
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
    return TextMutationAnswer::failed;
}

// Does not return on any path: the cases throw, and `failed` leaves the switch for the final
// throw.
void BackgroundInputDriver::throwUnconfirmedTextMutation(ulmark::AXError error, const std::string& attribute,
                                                         bool readUnchanged,
                                                         InputDeliveryIndeterminateError::Operation operation) {
    switch (textMutationAccepted(error)) {
    case TextMutationAnswer::accepted:
        throw ActionInputDriver::unverifiedValueMutationFailure(attribute);
    case TextMutationAnswer::unsupported:
    case TextMutationAnswer::staleReceiver:
        // Both answers take this one path; the original code and `readUnchanged` are passed along
        // for the failure to be built from.
        throw ActionInputDriver::unconfirmedWriteFailure(attribute, ActionInputDriver::writeAnswer(error),
                                                         readUnchanged);
    case TextMutationAnswer::failed:
        break;
    }
    // `readUnchanged` plays no part here, since unchanged text does not rule out a write that
    // lands later. The numeric code goes into the message.
    throw InputDeliveryIndeterminateError(
        operation, std::nullopt,
        "Accessibility text mutation returned AX error " + std::to_string(static_cast<std::int32_t>(error)) + ".",
        DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::accessibilityValue,
                                       DesktopActionOutcome::Delivery::Mode::background});
}

} // namespace tovik::automation
