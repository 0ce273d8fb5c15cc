#pragma once

#include <array>

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// The four kinds of value an element write can be coerced to and read back as.
#define TOVIK_ELEMENT_VALUE_KIND_CASES(X) X(bool_, "bool") X(int_, "int") X(double_, "double") X(string, "string")
PLATFORM_ENUM(ElementValueKind, TOVIK_ELEMENT_VALUE_KIND_CASES)
#undef TOVIK_ELEMENT_VALUE_KIND_CASES

} // namespace tovik::automation
