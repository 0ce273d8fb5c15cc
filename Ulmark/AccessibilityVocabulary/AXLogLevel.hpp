#pragma once

#include <array>

#include "Platform/Core/Enum.hpp"

namespace ulmark {

// Severity of an accessibility log entry, lowest first.
#define ULMARK_AX_LOG_LEVEL_CASES(X)                                                                         \
    X(debug, "debug") X(info, "info") X(warning, "warning") X(error, "error") X(critical, "critical")
PLATFORM_ENUM(AXLogLevel, ULMARK_AX_LOG_LEVEL_CASES)
#undef ULMARK_AX_LOG_LEVEL_CASES

} // namespace ulmark
