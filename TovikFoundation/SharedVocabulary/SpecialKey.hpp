/*
 * Defines the special keys from one list that pairs each enumerator with its text form, and
 * declares two questions a caller can ask about a key before choosing how to deliver it. The first
 * asks whether editing an accessibility value may stand in for key events, the second whether
 * doing nothing may count as done. Both answers depend on the key alone, with no state and no
 * required order of calls. A new key needs an entry in the list and a deliberate place in both
 * switches that answer these questions; left out of them, it would get false from each.
 */
#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik {

// The non-character keys a typing request can press (the accessibility layer has its own
// `SpecialKey` with other cases). Note the wire spellings "forward_delete", "pageup",
// "pagedown" and "caps_lock".
#define TOVIK_SPECIAL_KEY_CASES(X)                                                                           \
    X(return_, "return")                                                                                     \
    X(enter, "enter")                                                                                        \
    X(tab, "tab")                                                                                            \
    X(escape, "escape")                                                                                      \
    X(delete_, "delete")                                                                                     \
    X(forwardDelete, "forward_delete")                                                                       \
    X(space, "space")                                                                                        \
    X(leftArrow, "left")                                                                                     \
    X(rightArrow, "right")                                                                                   \
    X(upArrow, "up")                                                                                         \
    X(downArrow, "down")                                                                                     \
    X(pageUp, "pageup")                                                                                      \
    X(pageDown, "pagedown")                                                                                  \
    X(home, "home")                                                                                          \
    X(end, "end")                                                                                            \
    X(f1, "f1")                                                                                              \
    X(f2, "f2")                                                                                              \
    X(f3, "f3")                                                                                              \
    X(f4, "f4")                                                                                              \
    X(f5, "f5")                                                                                              \
    X(f6, "f6")                                                                                              \
    X(f7, "f7")                                                                                              \
    X(f8, "f8")                                                                                              \
    X(f9, "f9")                                                                                              \
    X(f10, "f10")                                                                                            \
    X(f11, "f11")                                                                                            \
    X(f12, "f12")                                                                                            \
    X(capsLock, "caps_lock")                                                                                 \
    X(clear, "clear")                                                                                        \
    X(help, "help")
// Expands the list into the enum together with its strings, so the list macro must still be
// defined here and is dropped straight afterwards to keep it out of including files. The
// enumerators return_ and delete_ end in an underscore because the bare words are C++ keywords;
// their strings have none. Enumerator and string can differ in other ways too: leftArrow is "left"
// and pageUp is "pageup". Renaming an enumerator therefore affects C++ code, while changing a
// string affects the text form. Each string must stay unique within the list, or one text would
// stand for two keys.
PLATFORM_ENUM(SpecialKey, TOVIK_SPECIAL_KEY_CASES)
#undef TOVIK_SPECIAL_KEY_CASES

// Keys whose effect may be delivered by editing the focused element's accessibility value
// instead of posting key events: the erasing keys, space, the horizontal caret moves and
// home/end.
bool mayUseAccessibilityValueDelivery(SpecialKey key);

// Keys that may complete without posting anything (erasing at an edge changes nothing).
bool mayCompleteWithoutDispatch(SpecialKey key);

} // namespace tovik
