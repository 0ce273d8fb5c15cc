/*
 * Records the session's input state and predicts what it should be after the caller's own click.
 * `current` asks the providers for held keys and buttons, then reads the counters one call at a
 * time, so a token is gathered over a short span rather than in one atomic step.
 * `afterModifierClick` works on a copy and asks the system nothing; its result is meant to be
 * compared with a later token.
 */
#include "TovikAutomationKit/InputDrivers/SharedInputActivityToken.hpp"

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventSource.hpp"
#include "Platform/Desktop/EventSystem.hpp"
#include "Platform/Desktop/EventType.hpp"

namespace tovik::automation {

namespace {

constexpr std::uint16_t kActivityTokenCapsLockKey = 57;
// Codes 0 to 127 exactly fill the two 64-bit words; a larger bound would shift the high word by 64
// or more, which is undefined. The 32 buttons fill their mask in the same way.
constexpr std::uint16_t kActivityTokenKeyCodes = 128;
constexpr std::uint32_t kActivityTokenButtons = 32;

// Counters come from the same combined-session source as the live key and button states, so both
// halves of a token describe one session.
std::uint32_t activityCounter(platform::cg::EventType type) {
    return platform::cg::eventSystem()->counterForEventType(platform::cg::EventSource::combinedSessionState,
                                                            type);
}

} // namespace

bool SharedInputActivityToken::liveKeyState(std::uint16_t keyCode) {
    return platform::cg::eventSystem()->keyState(platform::cg::EventSource::combinedSessionState, keyCode);
}

bool SharedInputActivityToken::liveButtonState(std::uint32_t button) {
    return platform::cg::eventSystem()->buttonState(platform::cg::EventSource::combinedSessionState, button);
}

SharedInputActivityToken SharedInputActivityToken::current(const KeyStateProvider& keyStateProvider,
                                                           const ButtonStateProvider& buttonStateProvider) {
    using platform::cg::EventType;
    SharedInputActivityToken token;
    for (std::uint16_t code = 0; code < kActivityTokenKeyCodes; ++code) {
        // The caps lock test comes first, so the provider is never asked about that key.
        if (code == kActivityTokenCapsLockKey || !keyStateProvider(code))
            continue;
        // Code 63 sets bit 63 of the low word, code 64 bit 0 of the high word and code 100 bit 36
        // of it.
        if (code < 64) {
            token.heldKeysLow |= std::uint64_t{1} << code;
        } else {
            token.heldKeysHigh |= std::uint64_t{1} << (code - 64);
        }
    }
    for (std::uint32_t button = 0; button < kActivityTokenButtons; ++button) {
        if (buttonStateProvider(button))
            token.heldMouseButtons |= std::uint32_t{1} << button;
    }
    token.moved = activityCounter(EventType::mouseMoved);
    token.leftDragged = activityCounter(EventType::leftMouseDragged);
    token.rightDragged = activityCounter(EventType::rightMouseDragged);
    token.otherDragged = activityCounter(EventType::otherMouseDragged);
    token.leftDown = activityCounter(EventType::leftMouseDown);
    token.leftUp = activityCounter(EventType::leftMouseUp);
    token.rightDown = activityCounter(EventType::rightMouseDown);
    token.rightUp = activityCounter(EventType::rightMouseUp);
    token.otherDown = activityCounter(EventType::otherMouseDown);
    token.otherUp = activityCounter(EventType::otherMouseUp);
    token.keyDown = activityCounter(EventType::keyDown);
    token.keyUp = activityCounter(EventType::keyUp);
    token.flagsChanged = activityCounter(EventType::flagsChanged);
    token.scrollWheel = activityCounter(EventType::scrollWheel);
    token.tracksActivity = true;
    return token;
}

SharedInputActivityToken
SharedInputActivityToken::afterModifierClick(ClickType clickType,
                                             const std::vector<PointerModifier>& modifiers) const {
    if (!tracksActivity)
        return *this;
    // Unsigned arithmetic wraps, as the session's counters do.
    SharedInputActivityToken expected = *this;
    // Only button counters change here: a long press is one down and one up like a single click, a
    // triple click three of each. `moved` stays as it was, so a pointer move counted in between
    // makes the tokens differ.
    switch (clickType) {
    case ClickType::single:
    case ClickType::longPress:
        expected.leftDown += 1;
        expected.leftUp += 1;
        break;
    case ClickType::right:
        expected.rightDown += 1;
        expected.rightUp += 1;
        break;
    case ClickType::double_:
        expected.leftDown += 2;
        expected.leftUp += 2;
        break;
    case ClickType::middle:
        expected.otherDown += 1;
        expected.otherUp += 1;
        break;
    case ClickType::triple:
        expected.leftDown += 3;
        expected.leftUp += 3;
        break;
    }
    // Pressing and releasing a modifier are two flags changes and no keyDown or keyUp: two
    // modifiers take a count of 40 to 44.
    for (std::size_t index = 0; index < modifiers.size(); ++index)
        expected.flagsChanged += 2;
    return expected;
}

} // namespace tovik::automation
