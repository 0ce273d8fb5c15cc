#pragma once

#include <array>

#include "Platform/Core/Enum.hpp"

namespace ulmark {

// The two forms in which kept log entries can be read back.
#define ULMARK_AX_LOG_OUTPUT_FORMAT_CASES(X) X(text, "text") X(json, "json")
PLATFORM_ENUM(AXLogOutputFormat, ULMARK_AX_LOG_OUTPUT_FORMAT_CASES)
#undef ULMARK_AX_LOG_OUTPUT_FORMAT_CASES

} // namespace ulmark
