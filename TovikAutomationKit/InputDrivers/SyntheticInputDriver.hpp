#pragma once

#include <cstdint>
#include <functional>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Desktop/Event.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowPointerTarget.hpp"
#include "TovikAutomationKit/InputDrivers/SharedInputActivityToken.hpp"
#include "TovikAutomationKit/InputDrivers/SyntheticInputDriving.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SharedDesktopRestorationStatus.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "Ulmark/AccessibilityElementCore/MouseButton.hpp"

namespace tovik::automation {

// The synthetic driver the click, scroll and type services hold: the background pixel click
// into one exact window, the long press posted as global events, and the restoration of the
// physical cursor after a foreground click. A value of two replaceable operations, defaulted to
// the live ones; everything runs in the main domain.
struct SyntheticInputDriver final : SyntheticInputDriving {
    // The event-posting preflight.
    std::function<bool()> postEventAccessEvaluator = livePostEventAccess;
    // Waits that many seconds on the continuous clock; throws when the task is cancelled.
    std::function<void(double seconds)> holdSleeper = liveHoldSleep;

    // The background click of one exact window: single left clicks through the accessibility
    // element under the point, every other click through window-routed pointer events; returns
    // that delivery's outcome, its refusals and failures propagate.
    DesktopActionOutcome click(platform::Point at, ulmark::MouseButton button, std::int64_t count,
                               const ExactWindowPointerTarget& target, bool allowsAccessibilityValueDelivery,
                               const std::optional<GlobalPointerHitProof>& aim = std::nullopt) const override;

    // Mouse-down, a wait of `duration` seconds when positive, mouse-up, all globally at the
    // point through `gate`. Once the down was handed over, the up goes out however the press
    // ends: a down whose post threw, or a cancelled wait, is followed by the up (its own error
    // passed over) before the first error is rethrown, and a proof that fails before the up
    // still lets the button up (the gate says the hold was lost).
    platform::cg::InputGate::Run pressHold(platform::Point at, ulmark::MouseButton button, double duration,
                                           platform::cg::InputGate& gate) const override;

    struct PressHoldEvents {
        platform::cg::Event down;
        platform::cg::Event up;
    };
    // The left pair for the left button, the right pair for any other, made without an event
    // source at the point; `UIAutomationError::failedToCreateEvent` when either cannot be made.
    static PressHoldEvents makePressHoldEvents(platform::Point at, ulmark::MouseButton button);

    // `CursorRestorationOwnership::restore` with the live activity token and the pointer's live
    // location and move.
    SharedDesktopRestorationStatus
    restoreCursorIfOwned(platform::Point original, platform::Point lastWritten,
                         const SharedInputActivityToken& activityToken) const override;

    static bool livePostEventAccess();
    static void liveHoldSleep(double seconds);
};

} // namespace tovik::automation
