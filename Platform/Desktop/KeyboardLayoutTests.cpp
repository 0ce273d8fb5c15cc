#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "Platform/Desktop/EventRecorder.hpp"
#include "Platform/Desktop/KeyboardKeyCodes.hpp"
#include "Platform/Desktop/KeyboardLayout.hpp"

namespace {

using platform::keyboard::KeyboardLayout;
namespace keycode = platform::keyboard::keycode;

constexpr std::uint32_t none = 0;
constexpr std::uint32_t shift = KeyboardLayout::shiftKeyState;
constexpr std::uint32_t caps = KeyboardLayout::alphaLockKeyState;

const KeyboardLayout& us() { return *KeyboardLayout::unitedStates(); }

TEST(KeyboardLayoutTests, CharactersMapToTheLowestKeyWithoutModifiersFirst) {
    struct Case {
        char32_t character;
        std::optional<KeyboardLayout::Stroke> stroke;
    };
    const Case cases[] = {
        {U'a', KeyboardLayout::Stroke{0, false}},
        {U'A', KeyboardLayout::Stroke{0, true}},
        {U's', KeyboardLayout::Stroke{1, false}},
        {U'd', KeyboardLayout::Stroke{2, false}},
        {U'z', KeyboardLayout::Stroke{6, false}},
        {U'1', KeyboardLayout::Stroke{18, false}}, // the main row comes before the keypad (83)
        {U'!', KeyboardLayout::Stroke{18, true}},
        {U'0', KeyboardLayout::Stroke{29, false}},
        {U')', KeyboardLayout::Stroke{29, true}},
        {U'-', KeyboardLayout::Stroke{27, false}},
        {U'*', KeyboardLayout::Stroke{67, false}}, // the keypad key needs no shift, so it wins over shift-8
        {U'+', KeyboardLayout::Stroke{69, false}},
        {U'"', KeyboardLayout::Stroke{39, true}},
        {U'~', KeyboardLayout::Stroke{50, true}},
        {U' ', KeyboardLayout::Stroke{49, false}},
        {U'\\', KeyboardLayout::Stroke{42, false}},
        {U'\r', KeyboardLayout::Stroke{36, false}},
        {U'\t', KeyboardLayout::Stroke{48, false}},
        {U'\n', std::nullopt},
        {U'\u00E9', std::nullopt}, // e with acute accent
        {U'\U0001F600', std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(us().stroke(c.character), c.stroke) << static_cast<std::uint32_t>(c.character);
    }
}

TEST(KeyboardLayoutTests, KeysTranslateUnderShiftAndCapsLock) {
    struct Case {
        std::uint16_t code;
        std::uint32_t state;
        std::u16string text;
    };
    const Case cases[] = {
        {keycode::a, none, u"a"},
        {keycode::a, shift, u"A"},
        {keycode::a, caps, u"A"},
        {keycode::a, caps | shift, u"A"}, // caps lock does not invert shift
        {keycode::one, caps, u"1"},       // caps lock leaves digits alone
        {keycode::one, shift, u"!"},
        {keycode::one, caps | shift, u"!"},
        {keycode::slash, shift, u"?"},
        {keycode::keypad5, shift, u"5"},
        {keycode::return_, none, u"\r"},
        {keycode::delete_, none, u"\x08"},
        {keycode::forwardDelete, none, u"\x7F"},
        {keycode::leftArrow, none, u"\x1C"},
        {keycode::upArrow, none, u"\x1E"},
        {keycode::f5, none, u"\x10"},
        {keycode::shift, none, u""},
        {keycode::command, shift, u""},
        {10, none, u""}, // no key at this position on the ANSI keyboard
        {127, none, u""},
    };
    for (const Case& c : cases) {
        const auto translation = us().translate(c.code, c.state);
        ASSERT_TRUE(translation) << c.code << " state " << c.state;
        EXPECT_EQ(translation->text, c.text) << c.code << " state " << c.state;
        EXPECT_EQ(translation->deadKeyState, 0u);
    }
}

TEST(KeyboardLayoutTests, TranslationFailsCleanlyOutsideWhatTheLayoutModels) {
    struct Case {
        std::uint16_t code;
        std::uint32_t state;
        std::uint32_t deadKeyState;
    };
    const Case cases[] = {
        {128, none, 0},
        {0xFFFF, none, 0},
        {keycode::a, KeyboardLayout::optionKeyState, 0},
        {keycode::a, KeyboardLayout::optionKeyState | shift, 0},
        {keycode::a, KeyboardLayout::commandKeyState, 0},
        {keycode::a, KeyboardLayout::controlKeyState, 0},
        {keycode::a, none, 1}, // a dead-key state this layout never produces
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(us().translate(c.code, c.state, c.deadKeyState)) << c.code << " state " << c.state;
    }
}

// Callers search the layout themselves: the modifier combinations none, shift, option,
// shift+option, and for each the key codes 0 to 127, skipping failed translations. That search
// must find every printable ASCII character and agree with the layout's own reverse lookup.
TEST(KeyboardLayoutTests, CallerSearchFindsEveryPrintableAsciiCharacterAsTheReverseLookupDoes) {
    for (char32_t character = 0x20; character <= 0x7E; ++character) {
        std::optional<KeyboardLayout::Stroke> found;
        for (const std::uint32_t state : {none, shift, KeyboardLayout::optionKeyState, shift | KeyboardLayout::optionKeyState}) {
            for (std::uint16_t code = 0; code < 128 && !found; ++code) {
                const auto translation = us().translate(code, state);
                if (translation && translation->deadKeyState == 0 &&
                    translation->text == std::u16string(1, static_cast<char16_t>(character))) {
                    found = KeyboardLayout::Stroke{code, state == shift};
                }
            }
            if (found) break;
        }
        ASSERT_TRUE(found) << static_cast<std::uint32_t>(character);
        EXPECT_EQ(us().stroke(character), found) << static_cast<std::uint32_t>(character);
    }
}

TEST(KeyboardLayoutTests, ASystemWithoutLayoutOffersNone) {
    platform::cg::EventRecorder system;
    EXPECT_EQ(system.currentKeyboardLayout(), KeyboardLayout::unitedStates());
    system.setKeyboardLayout(nullptr);
    EXPECT_EQ(system.currentKeyboardLayout(), nullptr);
}

} // namespace
