/*
 * Translates between key codes and text for the U.S. layout, in both directions. Two constant
 * tables, one for letters and one for the other keys, fill an array indexed by key code when the
 * single shared layout is built. translate() reads one entry of that array, while stroke()
 * searches it for a character. Nothing changes the array after construction, so threads can share
 * the layout without a lock.
 */
#include "Platform/Desktop/KeyboardLayout.hpp"

#include "Platform/Desktop/KeyboardKeyCodes.hpp"

namespace platform::keyboard {

namespace {

// One table row. A base of 0 must not be used for a key with text, since the lookups take it to
// mean that the key types nothing.
struct KeyText {
    std::uint16_t code;
    char16_t base;
    char16_t shifted;
};

// Letters type their lower-case form, with shift or caps lock their upper-case form.
constexpr KeyText letterKeys[] = {
    {keycode::a, u'a', u'A'}, {keycode::b, u'b', u'B'}, {keycode::c, u'c', u'C'}, {keycode::d, u'd', u'D'},
    {keycode::e, u'e', u'E'}, {keycode::f, u'f', u'F'}, {keycode::g, u'g', u'G'}, {keycode::h, u'h', u'H'},
    {keycode::i, u'i', u'I'}, {keycode::j, u'j', u'J'}, {keycode::k, u'k', u'K'}, {keycode::l, u'l', u'L'},
    {keycode::m, u'm', u'M'}, {keycode::n, u'n', u'N'}, {keycode::o, u'o', u'O'}, {keycode::p, u'p', u'P'},
    {keycode::q, u'q', u'Q'}, {keycode::r, u'r', u'R'}, {keycode::s, u's', u'S'}, {keycode::t, u't', u'T'},
    {keycode::u, u'u', u'U'}, {keycode::v, u'v', u'V'}, {keycode::w, u'w', u'W'}, {keycode::x, u'x', u'X'},
    {keycode::y, u'y', u'Y'}, {keycode::z, u'z', u'Z'},
};

// Every other key with text; caps lock does not change these.
constexpr KeyText otherKeys[] = {
    {keycode::one, u'1', u'!'},
    {keycode::two, u'2', u'@'},
    {keycode::three, u'3', u'#'},
    {keycode::four, u'4', u'$'},
    {keycode::five, u'5', u'%'},
    {keycode::six, u'6', u'^'},
    {keycode::seven, u'7', u'&'},
    {keycode::eight, u'8', u'*'},
    {keycode::nine, u'9', u'('},
    {keycode::zero, u'0', u')'},
    {keycode::minus, u'-', u'_'},
    {keycode::equal, u'=', u'+'},
    {keycode::leftBracket, u'[', u'{'},
    {keycode::rightBracket, u']', u'}'},
    {keycode::backslash, u'\\', u'|'},
    {keycode::semicolon, u';', u':'},
    {keycode::quote, u'\'', u'"'},
    {keycode::comma, u',', u'<'},
    {keycode::period, u'.', u'>'},
    {keycode::slash, u'/', u'?'},
    {keycode::grave, u'`', u'~'},
    {keycode::space, u' ', u' '},
    {keycode::keypadDecimal, u'.', u'.'},
    {keycode::keypadMultiply, u'*', u'*'},
    {keycode::keypadPlus, u'+', u'+'},
    {keycode::keypadDivide, u'/', u'/'},
    {keycode::keypadMinus, u'-', u'-'},
    {keycode::keypadEquals, u'=', u'='},
    {keycode::keypad0, u'0', u'0'},
    {keycode::keypad1, u'1', u'1'},
    {keycode::keypad2, u'2', u'2'},
    {keycode::keypad3, u'3', u'3'},
    {keycode::keypad4, u'4', u'4'},
    {keycode::keypad5, u'5', u'5'},
    {keycode::keypad6, u'6', u'6'},
    {keycode::keypad7, u'7', u'7'},
    {keycode::keypad8, u'8', u'8'},
    {keycode::keypad9, u'9', u'9'},
    // Control characters the editing and navigation keys type.
    {keycode::return_, u'\r', u'\r'},
    {keycode::tab, u'\t', u'\t'},
    {keycode::delete_, u'\x08', u'\x08'},
    {keycode::escape, u'\x1B', u'\x1B'},
    {keycode::keypadEnter, u'\x03', u'\x03'},
    {keycode::keypadClear, u'\x1B', u'\x1B'},
    {keycode::forwardDelete, u'\x7F', u'\x7F'},
    {keycode::home, u'\x01', u'\x01'},
    {keycode::end, u'\x04', u'\x04'},
    {keycode::help, u'\x05', u'\x05'},
    {keycode::pageUp, u'\x0B', u'\x0B'},
    {keycode::pageDown, u'\x0C', u'\x0C'},
    {keycode::leftArrow, u'\x1C', u'\x1C'},
    {keycode::rightArrow, u'\x1D', u'\x1D'},
    {keycode::upArrow, u'\x1E', u'\x1E'},
    {keycode::downArrow, u'\x1F', u'\x1F'},
    {keycode::f1, u'\x10', u'\x10'},
    {keycode::f2, u'\x10', u'\x10'},
    {keycode::f3, u'\x10', u'\x10'},
    {keycode::f4, u'\x10', u'\x10'},
    {keycode::f5, u'\x10', u'\x10'},
    {keycode::f6, u'\x10', u'\x10'},
    {keycode::f7, u'\x10', u'\x10'},
    {keycode::f8, u'\x10', u'\x10'},
    {keycode::f9, u'\x10', u'\x10'},
    {keycode::f10, u'\x10', u'\x10'},
    {keycode::f11, u'\x10', u'\x10'},
    {keycode::f12, u'\x10', u'\x10'},
};

// Shift (2) and caps lock (4) make 6; a modifier state with a bit outside this mask is refused by
// translate().
constexpr std::uint32_t modelledState = KeyboardLayout::shiftKeyState | KeyboardLayout::alphaLockKeyState;

} // namespace

// Codes without a row keep the zeroed entry and so type nothing. The codes index the array
// unchecked, so each row's code must stay below 128, and a code present in both tables would end
// up with the second one's entry.
KeyboardLayout::KeyboardLayout() {
    for (const KeyText& key : letterKeys) keys_[key.code] = Key{key.base, key.shifted, true};
    for (const KeyText& key : otherKeys) keys_[key.code] = Key{key.base, key.shifted, false};
}

// The static is initialised once, even when several threads call first. It holds a reference that
// is never given up, so the count cannot reach zero however many copies callers drop. The
// constructor is private, which rules out std::make_shared here.
std::shared_ptr<const KeyboardLayout> KeyboardLayout::unitedStates() {
    // Never destroyed: detached threads may still type while the process exits.
    static const auto* const layout = new std::shared_ptr<const KeyboardLayout>(new KeyboardLayout());
    return *layout;
}

std::optional<KeyboardLayout::Translation> KeyboardLayout::translate(std::uint16_t keyCode,
                                                                     std::uint32_t modifierState,
                                                                     std::uint32_t deadKeyState) const {
    // The range check protects the indexing below. Shift with command is 3, and 3 without the bits
    // of 6 leaves 1, so the call fails instead of typing the shifted character.
    if (keyCode >= keys_.size() || (modifierState & ~modelledState) != 0 || deadKeyState != 0) return std::nullopt;
    const Key& key = keys_[keyCode];
    // A key without text is a success with empty text, unlike the failure above; callers can tell
    // the two apart.
    if (key.base == 0) return Translation{};
    const bool shift = (modifierState & shiftKeyState) != 0;
    const bool capsLock = (modifierState & alphaLockKeyState) != 0;
    // Shift and caps lock together still give upper case; they do not cancel out. With caps lock
    // alone, key 0 types "A" but key 18 stays "1".
    const bool upper = shift || (capsLock && key.isLetter);
    return Translation{std::u16string(1, upper ? key.shifted : key.base), 0};
}

std::optional<KeyboardLayout::Stroke> KeyboardLayout::stroke(char32_t character) const {
    // Shift is the outer loop so that any key typing the character unshifted wins over a shifted
    // one, whatever their codes: "*" gives the keypad key 67, not shift with 28. "!" is found only
    // in the second pass, as 18 with shift.
    for (const bool shift : {false, true}) {
        for (std::uint16_t code = 0; code < keys_.size(); ++code) {
            const Key& key = keys_[code];
            // The test for 0 keeps a search for the null character from matching a key without
            // text. Comparing as char32_t means that a character above 0xFFFF matches nothing,
            // instead of being cut down to 16 bits and hitting a wrong key.
            if (key.base != 0 && static_cast<char32_t>(shift ? key.shifted : key.base) == character) {
                return Stroke{code, shift};
            }
        }
    }
    return std::nullopt;
}

} // namespace platform::keyboard
