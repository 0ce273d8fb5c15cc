#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "Platform/Core/Enum.hpp"

namespace platform::log {

// Severity of a log record, lowest first. `critical` is the platform log's fault level.
#define PLATFORM_LOG_LEVEL_CASES(X)                                                                          \
    X(trace, "trace") X(debug, "debug") X(info, "info") X(notice, "notice") X(warning, "warning")            \
        X(error, "error") X(critical, "critical")
PLATFORM_ENUM(Level, PLATFORM_LOG_LEVEL_CASES)
#undef PLATFORM_LOG_LEVEL_CASES

// True when `level` is at least as severe as `minimum`.
constexpr bool isAtLeast(Level level, Level minimum) noexcept {
    return caseIndex(level) >= caseIndex(minimum);
}

// The level a `TOVIK_LOG_LEVEL` value selects: "trace", "debug", "info", "warning" or "warn",
// "error", "critical", compared without regard to ASCII case. Anything else selects nothing,
// so that a mistyped value leaves the default in force rather than silencing the log.
std::optional<Level> levelNamed(std::string_view name) noexcept;

} // namespace platform::log
