#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik {

// Raw values are the short names used in key chords.
#define TOVIK_MODIFIER_KEY_CASES(X)                                                                          \
    X(command, "cmd") X(control, "ctrl") X(option, "alt") X(shift, "shift") X(function, "fn")
PLATFORM_ENUM(ModifierKey, TOVIK_MODIFIER_KEY_CASES)
#undef TOVIK_MODIFIER_KEY_CASES

} // namespace tovik
