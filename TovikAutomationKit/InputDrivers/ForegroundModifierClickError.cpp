#include "TovikAutomationKit/InputDrivers/ForegroundModifierClickError.hpp"

namespace tovik::automation {

std::optional<std::string> ForegroundModifierClickError::errorDescription() const {
    switch (case_) {
    case Case::cursorRestorationUnverified:
        return "The physical cursor did not return to its captured location.";
    case Case::focusRestorationBecameUnnecessary:
        return "The prior foreground state was restored before Tovik dispatched restoration.";
    case Case::focusRestorationOwnershipLost:
        return "Newer foreground state replaced Tovik's target before restoration dispatch.";
    case Case::focusRestorationSatisfied:
        return "The prior foreground state was restored by Tovik's accepted dispatch.";
    case Case::focusTargetSatisfied:
        return "The exact modifier-click target became focused before another focus dispatch was needed.";
    case Case::focusRestorationUnverified:
        return "The prior foreground window or application could not be re-established.";
    }
    return std::nullopt;
}

} // namespace tovik::automation
