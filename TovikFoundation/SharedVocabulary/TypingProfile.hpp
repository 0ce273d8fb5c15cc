/*
 * Defines the two typing profiles, human and linear, with their string raw values.
 */
#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik {

#define TOVIK_TYPING_PROFILE_CASES(X) X(human, "human") X(linear, "linear")
PLATFORM_ENUM(TypingProfile, TOVIK_TYPING_PROFILE_CASES)
#undef TOVIK_TYPING_PROFILE_CASES

} // namespace tovik
