#include "Ulmark/AccessibilityVocabulary/SpecialKey.hpp"

namespace ulmark {

std::optional<std::uint16_t> keyCode(SpecialKey key) {
    switch (key) {
    case SpecialKey::escape: return 53;
    case SpecialKey::tab: return 48;
    case SpecialKey::space: return 49;
    case SpecialKey::delete_: return 51;
    case SpecialKey::forwardDelete: return 117;
    case SpecialKey::return_: return 36;
    case SpecialKey::enter: return 36;
    case SpecialKey::up: return 126;
    case SpecialKey::down: return 125;
    case SpecialKey::left: return 123;
    case SpecialKey::right: return 124;
    case SpecialKey::pageUp: return 116;
    case SpecialKey::pageDown: return 121;
    case SpecialKey::home: return 115;
    case SpecialKey::end: return 119;
    case SpecialKey::f1: return 122;
    case SpecialKey::f2: return 120;
    case SpecialKey::f3: return 99;
    case SpecialKey::f4: return 118;
    case SpecialKey::f5: return 96;
    case SpecialKey::f6: return 97;
    case SpecialKey::f7: return 98;
    case SpecialKey::f8: return 100;
    case SpecialKey::f9: return 101;
    case SpecialKey::f10: return 109;
    case SpecialKey::f11: return 103;
    case SpecialKey::f12: return 111;
    case SpecialKey::a: return 0;
    case SpecialKey::b: return 11;
    case SpecialKey::c: return 8;
    case SpecialKey::d: return 2;
    case SpecialKey::e: return 14;
    case SpecialKey::f: return 3;
    case SpecialKey::g: return 5;
    case SpecialKey::h: return 4;
    case SpecialKey::i: return 34;
    case SpecialKey::j: return 38;
    case SpecialKey::k: return 40;
    case SpecialKey::l: return 37;
    case SpecialKey::m: return 46;
    case SpecialKey::n: return 45;
    case SpecialKey::o: return 31;
    case SpecialKey::p: return 35;
    case SpecialKey::q: return 12;
    case SpecialKey::r: return 15;
    case SpecialKey::s: return 1;
    case SpecialKey::t: return 17;
    case SpecialKey::u: return 32;
    case SpecialKey::v: return 9;
    case SpecialKey::w: return 13;
    case SpecialKey::x: return 7;
    case SpecialKey::y: return 16;
    case SpecialKey::z: return 6;
    case SpecialKey::zero: return 29;
    case SpecialKey::one: return 18;
    case SpecialKey::two: return 19;
    case SpecialKey::three: return 20;
    case SpecialKey::four: return 21;
    case SpecialKey::five: return 23;
    case SpecialKey::six: return 22;
    case SpecialKey::seven: return 26;
    case SpecialKey::eight: return 28;
    case SpecialKey::nine: return 25;
    }
    return std::nullopt;
}

} // namespace ulmark
