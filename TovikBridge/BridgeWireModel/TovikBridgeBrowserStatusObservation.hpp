#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::bridge {

// Whether the browser state a status reports was confirmed.
#define TOVIK_BRIDGE_BROWSER_STATUS_OBSERVATION_CASES(X)                                                     \
    X(confirmed, "confirmed") X(indeterminate, "indeterminate")
PLATFORM_ENUM(TovikBridgeBrowserStatusObservation, TOVIK_BRIDGE_BROWSER_STATUS_OBSERVATION_CASES)
#undef TOVIK_BRIDGE_BROWSER_STATUS_OBSERVATION_CASES

} // namespace tovik::bridge
