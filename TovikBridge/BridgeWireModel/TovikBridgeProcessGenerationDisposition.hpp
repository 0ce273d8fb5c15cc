#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::bridge {

// What the host found at the process id of an expected generation.
#define TOVIK_BRIDGE_PROCESS_GENERATION_DISPOSITION_CASES(X)                                                 \
    X(sameGenerationAlive, "sameGenerationAlive")                                                            \
    X(exactGenerationAbsent, "exactGenerationAbsent") X(pidReused, "pidReused")
PLATFORM_ENUM(TovikBridgeProcessGenerationDisposition, TOVIK_BRIDGE_PROCESS_GENERATION_DISPOSITION_CASES)
#undef TOVIK_BRIDGE_PROCESS_GENERATION_DISPOSITION_CASES

} // namespace tovik::bridge
