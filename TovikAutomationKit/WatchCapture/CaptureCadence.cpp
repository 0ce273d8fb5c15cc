#include "TovikAutomationKit/WatchCapture/CaptureCadence.hpp"

#include <cmath>

#include "Platform/Core/Text/Describe.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureCadenceValidationError.hpp"

namespace tovik::automation {

std::optional<std::string> CaptureCadenceValidationError::errorDescription() const {
    using platform::text::describe;
    return visit(platform::Overloaded{
        [](const NonFinite& error) { return error.name + " FPS must be a finite number."; },
        [](const NonPositive& error) { return error.name + " FPS must be greater than zero."; },
        [](const OutOfRange& error) {
            return error.name + " FPS " + describe(error.value) + " is outside the supported range " +
                   describe(error.minimum) + "..." + describe(error.maximum) + ".";
        },
        [](const ActiveBelowIdle& error) {
            return "Active FPS (" + describe(error.active) + ") must be greater than or equal to idle FPS (" +
                   describe(error.idle) + ").";
        },
    });
}

void CaptureCadence::validate(double value, const char* name, Range range) {
    if (!std::isfinite(value))
        throw CaptureCadenceValidationError::nonFinite(name);
    if (!(value > 0))
        throw CaptureCadenceValidationError::nonPositive(name);
    if (value < range.lowerBound || value > range.upperBound) {
        throw CaptureCadenceValidationError::outOfRange(name, value, range.lowerBound, range.upperBound);
    }
}

CaptureCadence CaptureCadence::validated(std::optional<double> idleFps, std::optional<double> activeFps) {
    const double idle = idleFps.value_or(defaultIdleFps);
    validate(idle, "Idle", idleFpsRange);
    const double active = activeFps.value_or(defaultActiveFps);
    validate(active, "Active", activeFpsRange);
    if (idle > active)
        throw CaptureCadenceValidationError::activeBelowIdle(active, idle);
    return CaptureCadence{idle, active};
}

} // namespace tovik::automation
