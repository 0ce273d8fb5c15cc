#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/Value.hpp"

// Diagnostics of the accessibility reads made while observing a window.
namespace tovik::automation::AXObservationReadDiagnostics {

// "app.tovik.core" / "AXObservation"; made on first use and never destroyed, since detached
// workers may write to it at any time.
const platform::log::Logger& log();

// The timing line of one observed window, at debug level: nothing without a start. The window
// is written as 0 when absent; the elapsed time runs to `now`.
void recordObservation(std::optional<platform::ContinuousClock::time_point> startedAt, std::int32_t processIdentifier,
                       std::optional<std::int64_t> windowID);
void recordObservation(std::optional<platform::ContinuousClock::time_point> startedAt, std::int32_t processIdentifier,
                       std::optional<std::int64_t> windowID, platform::ContinuousClock::time_point now);

// "name:code" for every error box among the values whose code is neither success nor an
// absence, names and values paired in order up to the shorter list; empty without values.
std::vector<std::string> embeddedErrorDescriptions(const std::vector<std::string>& names,
                                                   const std::optional<std::vector<platform::Value>>& values);

} // namespace tovik::automation::AXObservationReadDiagnostics
