#pragma once

#include <cstdint>
#include <optional>

namespace tovik {

// Standard pauses, in seconds.
inline constexpr double shortDelay = 0.1;
inline constexpr double mediumDelay = 0.5;
inline constexpr double longDelay = 1.0;

// `seconds` in whole nanoseconds, truncated toward zero. Nothing for a value that has no
// such count: negative beyond the truncation to 0, not finite, or 2^64 ns (about 584 years)
// and above; a caller that waits must not turn such a value into some other wait.
std::optional<std::uint64_t> nanoseconds(double seconds);

} // namespace tovik
