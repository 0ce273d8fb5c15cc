#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationError.hpp"

namespace tovik::automation {

std::optional<std::string> DesktopObservationError::errorDescription() const {
    return visit(platform::Overloaded{
        [](const UnsupportedTarget& c) { return "Desktop observation target is not supported yet: " + c.detail; },
        [](const TargetNotFound& c) { return "Desktop observation target was not found: " + c.detail; },
        [](const TargetChanged& c) { return "Desktop observation target changed during capture: " + c.detail; },
        [](const AmbiguousWindowTitle& c) {
            return "Desktop observation window title '" + c.title + "' is ambiguous. Matches: " + c.candidates +
                   ". " + "Use an exact window ID or index.";
        },
    });
}

} // namespace tovik::automation
