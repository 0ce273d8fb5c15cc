#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// Why a hold ended. The raw values are lower camel case on the wire.
#define TOVIK_HELD_POINTER_TERMINAL_REASON_CASES(X)                                                          \
    X(released, "released")                                                                                  \
    X(revoked, "revoked")                                                                                    \
    X(ownerDisconnected, "ownerDisconnected")                                                                \
    X(callerCancelled, "callerCancelled")                                                                    \
    X(expired, "expired")                                                                                    \
    X(processGenerationChanged, "processGenerationChanged")                                                  \
    X(windowChanged, "windowChanged")
PLATFORM_ENUM(ExactWindowHeldPointerTerminalReason, TOVIK_HELD_POINTER_TERMINAL_REASON_CASES)
#undef TOVIK_HELD_POINTER_TERMINAL_REASON_CASES

} // namespace tovik::automation
