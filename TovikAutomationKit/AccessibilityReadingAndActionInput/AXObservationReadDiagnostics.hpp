#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Desktop/Value.hpp"

// Diagnostics of the accessibility reads made while observing a window.
namespace tovik::automation::AXObservationReadDiagnostics {

// "name:code" for every error box among the values whose code is neither success nor an
// absence, names and values paired in order up to the shorter list; empty without values.
std::vector<std::string> embeddedErrorDescriptions(const std::vector<std::string>& names,
                                                   const std::optional<std::vector<platform::Value>>& values);

} // namespace tovik::automation::AXObservationReadDiagnostics
