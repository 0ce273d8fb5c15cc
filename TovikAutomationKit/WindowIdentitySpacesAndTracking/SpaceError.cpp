/*
 * Turns the stored Space error case into its readable message.
 */
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SpaceError.hpp"

namespace tovik::automation {

// The fixed texts are wrapped in std::string so that all four lambdas return the same type; a bare
// literal would return a character pointer beside the strings of the first two.
std::optional<std::string> SpaceError::errorDescription() const {
    return visit(platform::Overloaded{
        [](const SpaceNotFound& c) { return "Space with ID " + std::to_string(c.spaceID) + " not found"; },
        [](const WindowNotInAnySpace& c) {
            return "Window with ID " + std::to_string(c.windowID) + " is not in any Space";
        },
        [](const FailedToGetCurrentSpace&) { return std::string("Failed to get current Space information"); },
        [](const FailedToSwitchSpace&) { return std::string("Failed to switch to target Space"); },
    });
}

} // namespace tovik::automation
