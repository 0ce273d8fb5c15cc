#pragma once

#include "TovikAutomationKit/PointerKeyboardAndGestureInput/InputDeliveryIndeterminateError.hpp"
#include "Ulmark/AccessibilityCommandLayer/AXError.hpp"

namespace tovik::automation {

// Input delivered to a background application without activating it.
class BackgroundInputDriver {
public:
    BackgroundInputDriver() = delete;

    // Judges the platform's answer to a text write: true when it was accepted, false when the
    // receiver does not support it (nothing changed). A stale receiver or a denied permission is
    // a refusal before dispatch; any other code may have landed and is thrown as
    // InputDeliveryIndeterminateError for `operation`.
    static bool textMutationAccepted(ulmark::AXError error, InputDeliveryIndeterminateError::Operation operation);
};

} // namespace tovik::automation
