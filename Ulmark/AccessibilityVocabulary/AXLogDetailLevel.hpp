#pragma once

#include <array>

#include "Platform/Core/Enum.hpp"

namespace ulmark {

// How much the accessibility logger keeps: errors only, everything but debug, or everything.
#define ULMARK_AX_LOG_DETAIL_LEVEL_CASES(X) X(minimal, "minimal") X(normal, "normal") X(verbose, "verbose")
PLATFORM_ENUM(AXLogDetailLevel, ULMARK_AX_LOG_DETAIL_LEVEL_CASES)
#undef ULMARK_AX_LOG_DETAIL_LEVEL_CASES

} // namespace ulmark
