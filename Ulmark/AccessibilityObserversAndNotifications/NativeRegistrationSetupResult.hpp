#pragma once

#include <optional>

#include "Ulmark/AccessibilityObserversAndNotifications/NativeRegistrationState.hpp"
#include "Ulmark/AccessibilityVocabulary/AXError.hpp"

namespace ulmark {

// What a pending registration's task yields: the outcome of the add and, on success, the state
// committed for it. A task that finds the observer centre gone yields -25204 and no state.
struct NativeRegistrationSetupResult {
    AXError error = AXError::success;
    std::optional<NativeRegistrationState> state;
    friend bool operator==(const NativeRegistrationSetupResult&, const NativeRegistrationSetupResult&) = default;
};

} // namespace ulmark
