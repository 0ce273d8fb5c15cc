#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::protocols {

// The logging service's level scale, ordered from `trace` to `critical` (the enumeration's
// own comparisons order by raw value). Coded in JSON as the integer; a number outside 0 to 5
// fails to decode.
#define TOVIK_LOG_LEVEL_CASES(X) X(trace, 0) X(debug, 1) X(info, 2) X(warning, 3) X(error, 4) X(critical, 5)
PLATFORM_ENUM(LogLevel, TOVIK_LOG_LEVEL_CASES)
#undef TOVIK_LOG_LEVEL_CASES

} // namespace tovik::protocols
