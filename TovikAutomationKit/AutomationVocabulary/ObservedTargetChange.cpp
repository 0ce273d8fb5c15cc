#include "TovikAutomationKit/AutomationVocabulary/ObservedTargetChange.hpp"

#include <string>

#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"

namespace tovik::automation {

namespace {

DesktopActionFailure observedTargetRefusal(std::string message, std::string hint, StandardErrorCode code) {
    return DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local,
                                                    DesktopActionOutcome::RefusalReason::targetUnavailable,
                                                    std::move(message), std::move(hint), std::nullopt, code);
}

} // namespace

DesktopActionFailure ObservedTargetChange::applicationChanged(std::int32_t processIdentifier) {
    return observedTargetRefusal("Application PID " + std::to_string(processIdentifier) +
                                     " quit or was restarted during the read; nothing was changed.",
                                 FreshObservationHint::applicationsChanged(),
                                 StandardErrorCode::applicationNotFound);
}

DesktopActionFailure ObservedTargetChange::windowChanged(std::int64_t windowID) {
    return observedTargetRefusal("Window " + std::to_string(windowID) +
                                     " moved, closed or changed during the read; nothing was changed.",
                                 FreshObservationHint::windowsChanged(), StandardErrorCode::windowNotFound);
}

DesktopActionFailure ObservedTargetChange::applicationGone(std::int32_t processIdentifier) {
    return observedTargetRefusal(
        "Application PID " + std::to_string(processIdentifier) + " is not running; nothing was changed.",
        FreshObservationHint::applicationsChanged(), StandardErrorCode::applicationNotFound);
}

} // namespace tovik::automation
