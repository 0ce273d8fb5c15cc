#pragma once

#include <array>

#include "Platform/Core/Enum.hpp"

namespace ulmark {

// How much of an element a one-line description shows, and how values are rendered.
#define ULMARK_VALUE_FORMAT_OPTION_CASES(X)                                                                  \
    X(smart, "smart") X(raw, "raw") X(textContent, "textContent") X(stringified, "stringified")
PLATFORM_ENUM(ValueFormatOption, ULMARK_VALUE_FORMAT_OPTION_CASES)
#undef ULMARK_VALUE_FORMAT_OPTION_CASES

} // namespace ulmark
