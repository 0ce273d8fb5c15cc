#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::bridge {

// Where an embedded runtime's host is in its life; `starting` and `stopping` show only while a
// start or stop waits, or, `stopping`, after a stop that failed, until one ends it. `failed`: a
// host that was ready and can no longer accept anyone; it answers nobody until it is stopped or
// started again.
#define TOVIK_EMBEDDED_BRIDGE_RUNTIME_STATE_CASES(X)                                                         \
    X(stopped, "stopped") X(starting, "starting") X(ready, "ready") X(stopping, "stopping") X(failed, "failed")
PLATFORM_ENUM(TovikEmbeddedBridgeRuntimeState, TOVIK_EMBEDDED_BRIDGE_RUNTIME_STATE_CASES)
#undef TOVIK_EMBEDDED_BRIDGE_RUNTIME_STATE_CASES

} // namespace tovik::bridge
