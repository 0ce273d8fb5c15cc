#pragma once

#include <array>

#include "Platform/Core/Enum.hpp"

namespace ulmark {

// How a command's answer is to be rendered; each raw value is the case's name.
#define ULMARK_OUTPUT_FORMAT_CASES(X)                                                                        \
    X(json, "json") X(verbose, "verbose") X(smart, "smart") X(jsonString, "jsonString")                      \
        X(textContent, "textContent")
PLATFORM_ENUM(OutputFormat, ULMARK_OUTPUT_FORMAT_CASES)
#undef ULMARK_OUTPUT_FORMAT_CASES

} // namespace ulmark
