#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::bridge {

// The permissions the protocol names; an operation states what it needs as a set of these.
#define TOVIK_BRIDGE_PERMISSION_KIND_CASES(X)                                                                \
    X(screenRecording, "screenRecording")                                                                    \
    X(accessibility, "accessibility") X(postEvent, "postEvent") X(appleScript, "appleScript")
PLATFORM_ENUM(TovikBridgePermissionKind, TOVIK_BRIDGE_PERMISSION_KIND_CASES)
#undef TOVIK_BRIDGE_PERMISSION_KIND_CASES

} // namespace tovik::bridge
