/*
 * Gives each case of the error its one-line text, putting the held selector or reason after the
 * prefix where the case carries one.
 */
#include "TovikAutomationKit/Dock/DockError.hpp"

namespace tovik::automation {

std::optional<std::string> DockError::errorDescription() const {
    // The last three wrap their literals in std::string so that they return the same type as the
    // concatenations above them.
    return visit(platform::Overloaded{
        [](const ItemNotFound& c) { return "Dock item not found: " + c.selector; },
        [](const MenuItemNotFound& c) { return "Dock menu item not found: " + c.selector; },
        [](const LaunchFailed& c) { return "Failed to launch Dock item: " + c.reason; },
        [](const ScriptError& c) { return "Dock script failed: " + c.reason; },
        [](const DockNotFound&) { return std::string("Dock not found"); },
        [](const DockListNotFound&) { return std::string("Dock list not found"); },
        [](const PositionNotFound&) { return std::string("Dock item position not found"); },
    });
}

} // namespace tovik::automation
