/*
 * Generates the enumeration from a single case list that pairs each case with its string, then
 * undefines the list macro so that it does not leak into files that include this header.
 */
#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// A modifier key held during a modifier click.
#define TOVIK_POINTER_MODIFIER_CASES(X)                                                                      \
    X(command, "command")                                                                                    \
    X(shift, "shift")                                                                                        \
    X(option, "option")                                                                                      \
    X(control, "control")
PLATFORM_ENUM(PointerModifier, TOVIK_POINTER_MODIFIER_CASES)
#undef TOVIK_POINTER_MODIFIER_CASES

} // namespace tovik::automation
