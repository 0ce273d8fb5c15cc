/*
 * Turns a focus error into one English sentence by visiting the case it holds, adding the
 * application name or window ID where the case carries one.
 */
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/FocusError.hpp"

namespace tovik::automation {

std::optional<std::string> FocusError::errorDescription() const {
    // Handlers given to one visit need a common return type; the one without data therefore wraps
    // its literal in std::string, while the others get there by concatenation.
    return visit(platform::Overloaded{
        [](const ApplicationNotRunning& c) { return "Application '" + c.name + "' is not running"; },
        [](const NoWindowsFound& c) { return "No windows found for application '" + c.name + "'"; },
        [](const WindowNotFound& c) { return "Window with ID " + std::to_string(c.windowID) + " not found"; },
        [](const AxElementNotFound& c) {
            return "Could not find accessibility element for window ID " + std::to_string(c.windowID);
        },
        [](const FocusVerificationFailed& c) {
            return "Failed to verify focus for window ID " + std::to_string(c.windowID);
        },
        [](const FocusVerificationTimeout& c) {
            return "Timeout while verifying focus for window ID " + std::to_string(c.windowID);
        },
        [](const TimeoutWaitingForCondition&) { return std::string("Timeout while waiting for condition"); },
    });
}

} // namespace tovik::automation
