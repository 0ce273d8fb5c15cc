#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"

namespace tovik::automation {

std::optional<std::string> ActionInputError::errorDescription() const {
    return visit(platform::Overloaded{
        [](const Unsupported& c) { return c.reason.localizedDescription(); },
        [](const Failed& c) { return c.message; },
        [](const StaleElement&) {
            return std::string(
                "Accessibility element is stale; inspect the window again with desktop_inspect");
        },
        [](const PermissionDenied&) { return std::string("Accessibility permission is denied"); },
        [](const TargetUnavailable&) { return std::string("Accessibility target is unavailable"); },
    });
}

} // namespace tovik::automation
