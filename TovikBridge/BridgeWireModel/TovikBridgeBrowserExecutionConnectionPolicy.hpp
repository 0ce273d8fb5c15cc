#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::bridge {

// The execution must run on the existing live connection its expected receipt names.
#define TOVIK_BRIDGE_BROWSER_EXECUTION_CONNECTION_POLICY_CASES(X)                                            \
    X(requireExistingLiveReceipt, "require_existing_live_receipt")
PLATFORM_ENUM(TovikBridgeBrowserExecutionConnectionPolicy,
              TOVIK_BRIDGE_BROWSER_EXECUTION_CONNECTION_POLICY_CASES)
#undef TOVIK_BRIDGE_BROWSER_EXECUTION_CONNECTION_POLICY_CASES

} // namespace tovik::bridge
