#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "Platform/Core/Enum.hpp"

namespace ulmark {

// The named keys the accessibility layer's keyboard functions accept, by their lower-case
// names. Not the shared vocabulary's key enumeration of the same name: the cases differ.
#define ULMARK_SPECIAL_KEY_CASES(X)                                                                          \
    X(escape, "escape")                                                                                      \
    X(tab, "tab")                                                                                            \
    X(space, "space")                                                                                        \
    X(delete_, "delete")                                                                                     \
    X(forwardDelete, "forwarddelete")                                                                        \
    X(return_, "return")                                                                                     \
    X(enter, "enter")                                                                                        \
    X(up, "up")                                                                                              \
    X(down, "down")                                                                                          \
    X(left, "left")                                                                                          \
    X(right, "right")                                                                                        \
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
    X(a, "a")                                                                                                \
    X(b, "b")                                                                                                \
    X(c, "c")                                                                                                \
    X(d, "d")                                                                                                \
    X(e, "e")                                                                                                \
    X(f, "f")                                                                                                \
    X(g, "g")                                                                                                \
    X(h, "h")                                                                                                \
    X(i, "i")                                                                                                \
    X(j, "j")                                                                                                \
    X(k, "k")                                                                                                \
    X(l, "l")                                                                                                \
    X(m, "m")                                                                                                \
    X(n, "n")                                                                                                \
    X(o, "o")                                                                                                \
    X(p, "p")                                                                                                \
    X(q, "q")                                                                                                \
    X(r, "r")                                                                                                \
    X(s, "s")                                                                                                \
    X(t, "t")                                                                                                \
    X(u, "u")                                                                                                \
    X(v, "v")                                                                                                \
    X(w, "w")                                                                                                \
    X(x, "x")                                                                                                \
    X(y, "y")                                                                                                \
    X(z, "z")                                                                                                \
    X(zero, "0")                                                                                             \
    X(one, "1")                                                                                              \
    X(two, "2")                                                                                              \
    X(three, "3")                                                                                            \
    X(four, "4")                                                                                             \
    X(five, "5")                                                                                             \
    X(six, "6")                                                                                              \
    X(seven, "7")                                                                                            \
    X(eight, "8")                                                                                            \
    X(nine, "9")
PLATFORM_ENUM(SpecialKey, ULMARK_SPECIAL_KEY_CASES)
#undef ULMARK_SPECIAL_KEY_CASES

// The virtual key code the key is posted with. Optional as callers treat it, though every key
// has one. "enter" shares the main Return key's code rather than the keypad's.
std::optional<std::uint16_t> keyCode(SpecialKey key);

} // namespace ulmark
