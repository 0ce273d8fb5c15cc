#include "TovikAutomationKit/InputDrivers/SyntheticInputDriver.hpp"

#include <array>
#include <chrono>
#include <exception>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventSystem.hpp"
#include "Platform/Desktop/EventType.hpp"
#include "TovikAutomationKit/InputDrivers/InputTargetLane.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver.hpp"
#include "TovikAutomationKit/InputDrivers/CursorRestorationOwnership.hpp"
#include "TovikAutomationKit/InputDrivers/InputDispatchAdmission.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/InputDriver.hpp"
#include "Ulmark/AccessibilityVocabulary/UIAutomationError.hpp"

namespace tovik::automation {

DesktopActionOutcome SyntheticInputDriver::click(platform::Point at, ulmark::MouseButton button,
                                                 std::int64_t count, const ExactWindowPointerTarget& target,
                                                 bool allowsAccessibilityValueDelivery,
                                                 const std::optional<GlobalPointerHitProof>& aim) const {
    // One body with the background input driver's click: the window id's range, the target's
    // liveness, its route and identity, then the accessibility or the window-routed delivery. The
    // window's application answers its reads and presses: on its lane, each press through the gate,
    // while the main actor stays free.
    const WindowMutationIdentity& identity = target.identity;
    return InputTargetLane::run(
        identity.ownerProcessIdentifier, identity.ownerProcessStartIdentity, "Click",
        [at, button, count, target, allowsAccessibilityValueDelivery, aim](InputTargetLane::Gate& gate) {
            return InputDispatchAdmission::through(gate, [&] {
                return BackgroundInputDriver::click(at, button, count, target,
                                                    allowsAccessibilityValueDelivery,
                                                    BackgroundInputDriver::HitTestLanes::shared(), aim);
            });
        });
}

platform::cg::InputGate::Run SyntheticInputDriver::pressHold(platform::Point at, ulmark::MouseButton button,
                                                             double duration,
                                                             platform::cg::InputGate& gate) const {
    if (!postEventAccessEvaluator())
        throw TovikError::permissionDeniedEventSynthesizing();
    const PressHoldEvents events = makePressHoldEvents(at, button);
    // A down whose post threw may still have pressed the button, and a cancelled hold must not
    // keep it pressed: either way the up goes out before the error does.
    return gate.post(std::array{events.down, events.up}, [&](std::int64_t index) {
        if (index == 1 && duration > 0)
            holdSleeper(duration);
    });
}

SyntheticInputDriver::PressHoldEvents SyntheticInputDriver::makePressHoldEvents(platform::Point at,
                                                                                ulmark::MouseButton button) {
    using platform::cg::EventType;
    const bool left = button == ulmark::MouseButton::left;
    const std::uint32_t buttonNumber = left ? 0 : 1;
    const auto events = platform::cg::eventSystem();
    auto down = events->createMouseEvent(nullptr, left ? EventType::leftMouseDown : EventType::rightMouseDown,
                                         at, buttonNumber);
    auto up = events->createMouseEvent(nullptr, left ? EventType::leftMouseUp : EventType::rightMouseUp, at,
                                       buttonNumber);
    if (!down || !up)
        throw ulmark::UIAutomationError::failedToCreateEvent();
    return PressHoldEvents{std::move(*down), std::move(*up)};
}

SharedDesktopRestorationStatus
SyntheticInputDriver::restoreCursorIfOwned(platform::Point original, platform::Point lastWritten,
                                           const SharedInputActivityToken& activityToken) const {
    return CursorRestorationOwnership::restore(
        CursorRestorationOwnership::Receipt{original, lastWritten, activityToken},
        [] { return SharedInputActivityToken::current(); },
        [] { return ulmark::InputDriver::currentLocation(); },
        [](platform::Point to) { ulmark::InputDriver::move(to); });
}

bool SyntheticInputDriver::livePostEventAccess() {
    return platform::cg::eventSystem()->preflightPostEventAccess();
}

void SyntheticInputDriver::liveHoldSleep(double seconds) {
    // A span too long to represent waits until cancelled.
    platform::taskSleep(platform::nanosecondsFromSeconds(seconds).value_or(std::chrono::nanoseconds::max()));
}

} // namespace tovik::automation
