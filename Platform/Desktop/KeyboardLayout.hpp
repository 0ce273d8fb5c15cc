#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::keyboard {

// A keyboard layout: what text each virtual key types under a modifier state. The one layout
// the stand-in ships is the U.S. layout with its unmodified, shift and caps-lock layers; a
// system may have no layout at all (EventSystem::currentKeyboardLayout gives none), and then
// callers type everything as Unicode text.
class KeyboardLayout {
public:
    // Modifier-state bits of a translation: the platform's modifier key bits shifted right by
    // eight.
    static constexpr std::uint32_t commandKeyState = 1;
    static constexpr std::uint32_t shiftKeyState = 2;
    static constexpr std::uint32_t alphaLockKeyState = 4; // caps lock
    static constexpr std::uint32_t optionKeyState = 8;
    static constexpr std::uint32_t controlKeyState = 16;

    struct Translation {
        std::u16string text;
        std::uint32_t deadKeyState = 0;
        friend bool operator==(const Translation&, const Translation&) = default;
    };

    // A key that types a character, and whether shift must be held for it.
    struct Stroke {
        std::uint16_t keyCode = 0;
        bool shift = false;
        friend bool operator==(const Stroke&, const Stroke&) = default;
    };

    static std::shared_ptr<const KeyboardLayout> unitedStates();

    // The text of one key-down. Keys without text (modifiers, function keys, unassigned codes)
    // give the empty text. Fails for a key code beyond the layout's 128 keys, for a modifier
    // layer the layout does not model (command, option, control: those bits make the
    // translation fail rather than guess at text) and for a dead-key state this layout never
    // produces (it has no dead keys).
    std::optional<Translation> translate(std::uint16_t keyCode, std::uint32_t modifierState,
                                         std::uint32_t deadKeyState = 0) const;

    // The key that types `character`: the lowest key code typing it without modifiers, else
    // the lowest typing it with shift. Nothing for a character no key types.
    std::optional<Stroke> stroke(char32_t character) const;

private:
    struct Key {
        char16_t base = 0;    // 0: the key types nothing
        char16_t shifted = 0;
        bool isLetter = false;
    };

    KeyboardLayout();

    std::array<Key, 128> keys_{};
};

} // namespace platform::keyboard
