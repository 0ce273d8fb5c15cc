#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/PointerModifier.hpp"
#include "TovikFoundation/SharedVocabulary/ClickType.hpp"

namespace tovik::automation {

// The session's input-event counters and its held keys and buttons at one moment. Two equal
// tokens mean nobody used the keyboard or the mouse in between; nothing is locked, so this
// comparison is the only guard against a user acting during an automated click.
struct SharedInputActivityToken {
    // True for every token taken from the system.
    bool tracksActivity = false;
    // Combined-session counters of one event type each (the type's number in brackets).
    std::uint32_t moved = 0;        // mouse moved (5)
    std::uint32_t leftDragged = 0;  // (6)
    std::uint32_t rightDragged = 0; // (7)
    std::uint32_t otherDragged = 0; // (27)
    std::uint32_t leftDown = 0;     // (1)
    std::uint32_t leftUp = 0;       // (2)
    std::uint32_t rightDown = 0;    // (3)
    std::uint32_t rightUp = 0;      // (4)
    std::uint32_t otherDown = 0;    // (25)
    std::uint32_t otherUp = 0;      // (26)
    std::uint32_t keyDown = 0;      // (10)
    std::uint32_t keyUp = 0;        // (11)
    std::uint32_t flagsChanged = 0; // (12)
    std::uint32_t scrollWheel = 0;  // (22)
    // Held virtual key codes: bit k of the low word for code k in 0…63, bit k − 64 of the high
    // word for code k in 64…127.
    std::uint64_t heldKeysLow = 0;
    std::uint64_t heldKeysHigh = 0;
    // Held mouse buttons 0…31.
    std::uint32_t heldMouseButtons = 0;

    friend bool operator==(const SharedInputActivityToken&, const SharedInputActivityToken&) = default;

    using KeyStateProvider = std::function<bool(std::uint16_t keyCode)>;
    using ButtonStateProvider = std::function<bool(std::uint32_t button)>;

    // The combined session's key and button state.
    static bool liveKeyState(std::uint16_t keyCode);
    static bool liveButtonState(std::uint32_t button);

    // Takes a token: held keys (caps lock, key 57, left out: it is a lock, not a held key), held
    // buttons, then the fourteen counters in field order.
    static SharedInputActivityToken current(const KeyStateProvider& keyStateProvider = liveKeyState,
                                            const ButtonStateProvider& buttonStateProvider = liveButtonState);

    // The token expected after the caller's own modifier click of `clickType` with `modifiers`
    // (each pressed and released once), counters adding with 32-bit wrap-around. A token that
    // does not track activity comes back unchanged.
    SharedInputActivityToken afterModifierClick(ClickType clickType,
                                                const std::vector<PointerModifier>& modifiers) const;
};

} // namespace tovik::automation
