#pragma once

// Browser execution is not carried yet: its result is a placeholder that keeps what it read and
// fails every validation.
#include "TovikBridge/BridgeWireModel/TovikBridgePlaceholderPayload.hpp"

namespace tovik::bridge {

using TovikBridgeBrowserExecutionResult = TovikBridgePlaceholderPayload<"TovikBridgeBrowserExecutionResult">;

} // namespace tovik::bridge
