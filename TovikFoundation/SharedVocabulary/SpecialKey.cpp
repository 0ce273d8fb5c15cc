/*
 * Sorts the special keys into two yes-or-no classes by exhaustive switches. The keys that may
 * complete without dispatch are a subset of those that may use value delivery: both erasing keys
 * answer true to both questions, while space, the horizontal arrows, home and end do so just for
 * the first.
 */
#include "TovikFoundation/SharedVocabulary/SpecialKey.hpp"

namespace tovik {

bool mayUseAccessibilityValueDelivery(SpecialKey key) {
    // Each enumerator is spelled out and there is no default label, so compilers that warn about
    // unhandled enumerators flag this switch when a key is added.
    switch (key) {
    case SpecialKey::delete_:
    case SpecialKey::forwardDelete:
    case SpecialKey::space:
    case SpecialKey::leftArrow:
    case SpecialKey::rightArrow:
    case SpecialKey::home:
    case SpecialKey::end:
        return true;
    case SpecialKey::return_:
    case SpecialKey::enter:
    case SpecialKey::tab:
    case SpecialKey::escape:
    case SpecialKey::upArrow:
    case SpecialKey::downArrow:
    case SpecialKey::pageUp:
    case SpecialKey::pageDown:
    case SpecialKey::f1:
    case SpecialKey::f2:
    case SpecialKey::f3:
    case SpecialKey::f4:
    case SpecialKey::f5:
    case SpecialKey::f6:
    case SpecialKey::f7:
    case SpecialKey::f8:
    case SpecialKey::f9:
    case SpecialKey::f10:
    case SpecialKey::f11:
    case SpecialKey::f12:
    case SpecialKey::capsLock:
    case SpecialKey::clear:
    case SpecialKey::help:
        return false;
    }
    // Reached when the value matches no listed enumerator, for instance after a cast from an
    // integer; the answer is then the restrictive one.
    return false;
}

bool mayCompleteWithoutDispatch(SpecialKey key) {
    switch (key) {
    case SpecialKey::delete_:
    case SpecialKey::forwardDelete:
        return true;
    case SpecialKey::return_:
    case SpecialKey::enter:
    case SpecialKey::tab:
    case SpecialKey::escape:
    case SpecialKey::space:
    case SpecialKey::leftArrow:
    case SpecialKey::rightArrow:
    case SpecialKey::upArrow:
    case SpecialKey::downArrow:
    case SpecialKey::pageUp:
    case SpecialKey::pageDown:
    case SpecialKey::home:
    case SpecialKey::end:
    case SpecialKey::f1:
    case SpecialKey::f2:
    case SpecialKey::f3:
    case SpecialKey::f4:
    case SpecialKey::f5:
    case SpecialKey::f6:
    case SpecialKey::f7:
    case SpecialKey::f8:
    case SpecialKey::f9:
    case SpecialKey::f10:
    case SpecialKey::f11:
    case SpecialKey::f12:
    case SpecialKey::capsLock:
    case SpecialKey::clear:
    case SpecialKey::help:
        return false;
    }
    return false;
}

} // namespace tovik
