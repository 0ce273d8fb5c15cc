#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::bridge {

// The kind of program that hosts the bridge. Coded as its exact name; any other text fails.
#define TOVIK_BRIDGE_HOST_KIND_CASES(X)                                                                      \
    X(gui, "gui") X(helper, "helper") X(onDemand, "onDemand") X(inProcess, "inProcess")
PLATFORM_ENUM(TovikBridgeHostKind, TOVIK_BRIDGE_HOST_KIND_CASES)
#undef TOVIK_BRIDGE_HOST_KIND_CASES

} // namespace tovik::bridge
