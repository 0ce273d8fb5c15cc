#include "TovikAutomationKit/InputDrivers/CursorRestorationOwnership.hpp"

#include <cmath>

#include "TovikAutomationKit/InputDrivers/ForegroundModifierClickError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

namespace {

bool cursorWithinHalfPoint(platform::Point a, platform::Point b) {
    return std::abs(a.x - b.x) <= 0.5 && std::abs(a.y - b.y) <= 0.5;
}

} // namespace

SharedDesktopRestorationStatus
CursorRestorationOwnership::restore(const Receipt& receipt,
                                    const std::function<SharedInputActivityToken()>& currentActivity,
                                    const std::function<std::optional<platform::Point>()>& currentLocation,
                                    const std::function<void(platform::Point)>& move) {
    if (currentActivity() != receipt.activityToken)
        return SharedDesktopRestorationStatus::preservedNewerState;
    const auto location = currentLocation();
    if (!location)
        throw ForegroundModifierClickError::cursorRestorationUnverified();
    if (cursorWithinHalfPoint(*location, receipt.original))
        return SharedDesktopRestorationStatus::notNeeded;
    if (!cursorWithinHalfPoint(*location, receipt.lastWritten) || currentActivity() != receipt.activityToken)
        return SharedDesktopRestorationStatus::preservedNewerState;

    move(receipt.original);
    const auto after = currentLocation();
    if (after && cursorWithinHalfPoint(*after, receipt.original))
        return SharedDesktopRestorationStatus::restored;
    using Delivery = DesktopActionOutcome::Delivery;
    throw DesktopActionFailure::indeterminate(
        DesktopActionOutcome::Route::local,
        Delivery{Delivery::Mechanism::globalEvents, Delivery::Mode::foreground},
        DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
        DesktopActionOutcome::DispatchUnitCount::one(),
        "The physical cursor restoration was dispatched but could not be verified.",
        "Inspect the shared desktop state before taking another input action.", std::nullopt);
}

} // namespace tovik::automation
