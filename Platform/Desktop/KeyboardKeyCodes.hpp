/*
 * Gives names to the key codes that the keyboard layout's tables are indexed by, as plain
 * compile-time constants. The numbers follow neither the alphabet nor the digits, so code must go
 * through the names and not compute one code from another.
 */
#pragma once

#include <cstdint>

// Virtual key codes: the positions of the keys on the platform's ANSI keyboard. They name
// physical keys, not characters; a keyboard layout maps them to text.
namespace platform::keyboard::keycode {

// Letters
inline constexpr std::uint16_t a = 0;
// Codes do not run in alphabetical order: a is 0 and s is 1, so adding a letter's distance from a
// gives the wrong key. As 0 is a real key, it cannot serve as a mark for "no key" either.
inline constexpr std::uint16_t s = 1;
inline constexpr std::uint16_t d = 2;
inline constexpr std::uint16_t f = 3;
inline constexpr std::uint16_t h = 4;
inline constexpr std::uint16_t g = 5;
inline constexpr std::uint16_t z = 6;
inline constexpr std::uint16_t x = 7;
inline constexpr std::uint16_t c = 8;
inline constexpr std::uint16_t v = 9;
inline constexpr std::uint16_t b = 11;
inline constexpr std::uint16_t q = 12;
inline constexpr std::uint16_t w = 13;
inline constexpr std::uint16_t e = 14;
inline constexpr std::uint16_t r = 15;
inline constexpr std::uint16_t y = 16;
inline constexpr std::uint16_t t = 17;
inline constexpr std::uint16_t o = 31;
inline constexpr std::uint16_t u = 32;
inline constexpr std::uint16_t i = 34;
inline constexpr std::uint16_t p = 35;
inline constexpr std::uint16_t l = 37;
inline constexpr std::uint16_t j = 38;
inline constexpr std::uint16_t k = 40;
inline constexpr std::uint16_t n = 45;
inline constexpr std::uint16_t m = 46;

// Digits of the main row
inline constexpr std::uint16_t one = 18;
inline constexpr std::uint16_t two = 19;
inline constexpr std::uint16_t three = 20;
inline constexpr std::uint16_t four = 21;
// The digits are out of order from here on: six (22) comes before five (23), and nine (25) before
// seven (26). one + 4 would give 22, the key for six.
inline constexpr std::uint16_t six = 22;
inline constexpr std::uint16_t five = 23;
inline constexpr std::uint16_t nine = 25;
inline constexpr std::uint16_t seven = 26;
inline constexpr std::uint16_t eight = 28;
inline constexpr std::uint16_t zero = 29;

// Punctuation
inline constexpr std::uint16_t equal = 24;
inline constexpr std::uint16_t minus = 27;
inline constexpr std::uint16_t rightBracket = 30;
inline constexpr std::uint16_t leftBracket = 33;
inline constexpr std::uint16_t quote = 39;
inline constexpr std::uint16_t semicolon = 41;
inline constexpr std::uint16_t backslash = 42;
inline constexpr std::uint16_t comma = 43;
inline constexpr std::uint16_t slash = 44;
inline constexpr std::uint16_t period = 47;
inline constexpr std::uint16_t grave = 50;

// Keys that do not depend on the layout
inline constexpr std::uint16_t return_ = 36;
inline constexpr std::uint16_t tab = 48;
inline constexpr std::uint16_t space = 49;
// Distinct from forwardDelete (117): the layout gives the two keys different control characters.
inline constexpr std::uint16_t delete_ = 51;
inline constexpr std::uint16_t escape = 53;
// Left and right modifiers have separate codes; the names without a side pair with the ones marked
// right, as command (55) with rightCommand (54).
inline constexpr std::uint16_t rightCommand = 54;
inline constexpr std::uint16_t command = 55;
inline constexpr std::uint16_t shift = 56;
inline constexpr std::uint16_t capsLock = 57;
inline constexpr std::uint16_t option = 58;
inline constexpr std::uint16_t control = 59;
inline constexpr std::uint16_t rightShift = 60;
inline constexpr std::uint16_t rightOption = 61;
inline constexpr std::uint16_t rightControl = 62;
inline constexpr std::uint16_t function = 63;
inline constexpr std::uint16_t help = 114;
inline constexpr std::uint16_t home = 115;
inline constexpr std::uint16_t pageUp = 116;
inline constexpr std::uint16_t forwardDelete = 117;
inline constexpr std::uint16_t end = 119;
inline constexpr std::uint16_t pageDown = 121;
inline constexpr std::uint16_t leftArrow = 123;
inline constexpr std::uint16_t rightArrow = 124;
inline constexpr std::uint16_t downArrow = 125;
// The highest code named here. The layout's table has 128 entries, so a constant of 128 or more
// would index past its end.
inline constexpr std::uint16_t upArrow = 126;

// Function keys
inline constexpr std::uint16_t f1 = 122;
inline constexpr std::uint16_t f2 = 120;
inline constexpr std::uint16_t f3 = 99;
inline constexpr std::uint16_t f4 = 118;
inline constexpr std::uint16_t f5 = 96;
inline constexpr std::uint16_t f6 = 97;
inline constexpr std::uint16_t f7 = 98;
inline constexpr std::uint16_t f8 = 100;
inline constexpr std::uint16_t f9 = 101;
inline constexpr std::uint16_t f10 = 109;
inline constexpr std::uint16_t f11 = 103;
inline constexpr std::uint16_t f12 = 111;

// Keypad
inline constexpr std::uint16_t keypadDecimal = 65;
inline constexpr std::uint16_t keypadMultiply = 67;
inline constexpr std::uint16_t keypadPlus = 69;
inline constexpr std::uint16_t keypadClear = 71;
inline constexpr std::uint16_t keypadDivide = 75;
inline constexpr std::uint16_t keypadEnter = 76;
inline constexpr std::uint16_t keypadMinus = 78;
inline constexpr std::uint16_t keypadEquals = 81;
inline constexpr std::uint16_t keypad0 = 82;
inline constexpr std::uint16_t keypad1 = 83;
inline constexpr std::uint16_t keypad2 = 84;
inline constexpr std::uint16_t keypad3 = 85;
inline constexpr std::uint16_t keypad4 = 86;
inline constexpr std::uint16_t keypad5 = 87;
inline constexpr std::uint16_t keypad6 = 88;
inline constexpr std::uint16_t keypad7 = 89;
// The run from keypad0 breaks here: keypad7 is 89 and keypad8 is 91, so keypad0 + 8 gives 90,
// which is not this key.
inline constexpr std::uint16_t keypad8 = 91;
inline constexpr std::uint16_t keypad9 = 92;

} // namespace platform::keyboard::keycode
